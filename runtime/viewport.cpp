#include "runtime/viewport.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace quarvel {
namespace {

constexpr double kFourThirds = 1.3333333333333333;

bool is_c_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The leading decimal number of a text, as the C library's text-to-double
// conversion reads it (leading white space skipped, 0 when there is none), but
// independent of the process locale, so a comma-decimal locale cannot change
// what a settings file means. Values that are not finite read as 0.
double text_to_double(std::string const& text) {
    char const* at = text.data();
    char const* const end = text.data() + text.size();
    while (at != end && is_c_space(*at)) ++at;
    bool negative = false;
    if (at != end && (*at == '+' || *at == '-')) {
        negative = *at == '-';
        ++at;
        if (at != end && (*at == '+' || *at == '-')) return 0.0;
    }
    double value = 0.0;
    auto const [ptr, ec] = std::from_chars(at, end, value, std::chars_format::general);
    (void)ptr;  // The rest of the text is ignored, as the conversion stops there.
    if (ec != std::errc() || !std::isfinite(value)) return 0.0;
    return negative ? -value : value;
}

// The names a setting may give a fixed mode by, exactly as written here.
struct AspectText {
    char const* text;
    AspectMode mode;
};

constexpr AspectText kAspectTexts[] = {
    {"Auto", AspectMode::Auto},      {"auto", AspectMode::Auto},
    {"16:9", AspectMode::Ratio16x9}, {"21:9", AspectMode::Ratio21x9},
    {"4:3", AspectMode::Ratio4x3},   {"16:10", AspectMode::Ratio16x10},
};

}  // namespace

double aspect_value(AspectMode mode, double custom, double window) {
    switch (mode) {
        case AspectMode::Ratio4x3: return kFourThirds;
        case AspectMode::Ratio16x9: return 1.7777777777777777;
        case AspectMode::Ratio16x10: return 1.6;
        case AspectMode::Ratio21x9: return 2.3703703703703702;
        case AspectMode::Custom: return custom > 0.1 ? custom : kFourThirds;
        case AspectMode::Auto: break;
    }
    // Auto and out-of-range modes; a NaN fails the test as well.
    return window > 0.1 ? window : kFourThirds;
}

char const* aspect_name(AspectMode mode) {
    switch (mode) {
        case AspectMode::Ratio4x3: return "4:3";
        case AspectMode::Ratio16x9: return "16:9";
        case AspectMode::Ratio16x10: return "16:10";
        case AspectMode::Ratio21x9: return "21:9";
        case AspectMode::Custom: return "Custom";
        case AspectMode::Auto: break;
    }
    return "Auto";
}

bool parse_aspect(std::string const& text, AspectMode& mode, double& custom) {
    for (AspectText const& named : kAspectTexts) {
        if (text == named.text) {
            mode = named.mode;
            return true;
        }
    }
    std::size_t const colon = text.find(':');
    if (colon == std::string::npos) {
        double const value = text_to_double(text);
        if (!(value > 0.1)) return false;
        mode = AspectMode::Custom;
        custom = value;
        return true;
    }
    double const width = text_to_double(text.substr(0, colon));
    double const height = text_to_double(text.substr(colon + 1));
    if (!(width > 0.0) || !(height > 0.0)) return false;
    mode = AspectMode::Custom;
    custom = width / height;
    return true;
}

char const* scale_name(ScaleMode mode) {
    switch (mode) {
        case ScaleMode::Integer: return "Integer";
        case ScaleMode::Stretch: return "Stretch";
        case ScaleMode::Fit: break;
    }
    return "Fit";
}

bool parse_scale(std::string const& text, ScaleMode& mode) {
    if (text == "Integer" || text == "integer") {
        mode = ScaleMode::Integer;
    } else if (text == "Fit" || text == "fit") {
        mode = ScaleMode::Fit;
    } else if (text == "Stretch" || text == "stretch") {
        mode = ScaleMode::Stretch;
    } else {
        return false;
    }
    return true;
}

namespace {

// Floor of a double as an int clamped to 0..limit, safe for values far
// outside the int range and for NaN.
int floor_clamped(double value, int limit) {
    double const floored = std::floor(value);
    if (!(floored > 0.0)) return 0;
    if (floored >= static_cast<double>(limit)) return std::max(limit, 0);
    return static_cast<int>(floored);
}

}  // namespace

int widescreen_extra(double aspect, int limit) {
    // The order of operations is fixed so that results match everywhere; the
    // 1e-9 keeps exact ratios such as 16:10 from rounding down.
    double value = aspect * 320.0;
    value = value / 1.3333333333333333;
    value = value - 320.0;
    value = value * 0.5;
    value = value + 0.000000001;
    return floor_clamped(value, limit);
}

int widescreen_rows(double aspect, int limit) {
    if (!(aspect > 0.0)) return 0;
    double value = 298.66666666666663 / aspect;
    value = value - 224.0;
    value = value + 0.000000001;
    return floor_clamped(value, limit);
}

Viewport compute_viewport(ViewportConfig const& config, int output_w, int output_h, int source_w,
                          int source_h) {
    Viewport result;
    if (output_w <= 0 || output_h <= 0 || source_w <= 0 || source_h <= 0) return result;
    double const out_w = output_w;
    double const out_h = output_h;
    if (config.scale == ScaleMode::Stretch) {
        result.frame = {0.0, 0.0, out_w, out_h};
        result.picture = result.frame;
        return result;
    }
    double const target = aspect_value(config.aspect, config.custom_aspect, out_w / out_h);
    double frame_w = 0.0;
    double frame_h = 0.0;
    if (out_w / out_h > target) {
        frame_w = target * out_h;
        frame_h = out_h;
    } else {
        frame_w = out_w;
        frame_h = out_w / target;
    }
    double const a = config.picture_aspect;
    double picture_w = 0.0;
    double picture_h = 0.0;
    if (frame_w / frame_h > a) {
        picture_w = a * frame_h;
        picture_h = frame_h;
    } else {
        picture_w = frame_w;
        picture_h = frame_w / a;
    }
    if (config.scale == ScaleMode::Integer) {
        double const multiple = std::floor(picture_h / source_h);
        if (multiple >= 1.0) {
            picture_h = multiple * source_h;
            picture_w = std::round(a * picture_h);
        }
    }
    frame_w = std::max(picture_w, frame_w);
    frame_h = std::max(picture_h, frame_h);
    result.frame.x = std::floor((out_w - frame_w) / 2.0);
    result.frame.y = std::floor((out_h - frame_h) / 2.0);
    result.frame.w = frame_w;
    result.frame.h = frame_h;
    result.picture.x = std::floor((frame_w - picture_w) / 2.0 + result.frame.x);
    result.picture.y = std::floor((frame_h - picture_h) / 2.0 + result.frame.y);
    result.picture.w = picture_w;
    result.picture.h = picture_h;
    return result;
}

}  // namespace quarvel
