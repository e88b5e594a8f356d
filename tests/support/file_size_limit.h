#pragma once
// A limit on the size of any file this process writes, for tests of writes
// that fail part way as they would on a full disk.
#include <csignal>

#include <sys/resource.h>

namespace quarvel::testing {

// While it lives, a write past `bytes` into any file fails (EFBIG) instead of
// raising SIGXFSZ. Tests keep it to the few lines that must fail.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
        ok_ = getrlimit(RLIMIT_FSIZE, &old_) == 0;
        rlimit limit = old_;
        limit.rlim_cur = bytes;
        ok_ = ok_ && setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        if (ok_) (void)setrlimit(RLIMIT_FSIZE, &old_);
        (void)std::signal(SIGXFSZ, old_signal_);
    }
    FileSizeLimit(FileSizeLimit const&) = delete;
    FileSizeLimit& operator=(FileSizeLimit const&) = delete;
    [[nodiscard]] bool ok() const { return ok_; }

private:
    rlimit old_{};
    void (*old_signal_)(int) = nullptr;
    bool ok_ = false;
};

}  // namespace quarvel::testing
