#pragma once
#include <cstdint>
#include <string>

namespace quarvel {

// Display aspect of the picture. "21:9" stands for 64:27, the ratio sold as
// 21:9, not 21/9. Values above Custom act as Auto.
enum class AspectMode : std::int32_t {
    Auto = 0,  // the window's own aspect
    Ratio4x3 = 1,
    Ratio16x9 = 2,
    Ratio16x10 = 3,
    Ratio21x9 = 4,
    Custom = 5,  // the ratio kept in ViewportConfig::custom_aspect
};

// How the picture is sized in its frame. Values other than Integer and
// Stretch act as Fit.
enum class ScaleMode : std::int32_t {
    Integer = 0,
    Fit = 1,
    Stretch = 2,
};

// The inputs of the picture placement.
struct ViewportConfig {
    AspectMode aspect = AspectMode::Auto;
    double custom_aspect = 1.3333333333333333;  // width / height, used by Custom
    ScaleMode scale = ScaleMode::Fit;
    // Display aspect of the machine's current output frame; set by the drawing
    // pass every frame, never stored in the settings file.
    double picture_aspect = 1.3333333333333333;

    bool operator==(ViewportConfig const&) const = default;
};

// A rectangle in output pixels, origin top left.
struct ViewRect {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
};

struct Viewport {
    ViewRect frame;    // the chosen display aspect, grown to cover the picture
    ViewRect picture;  // where the game picture goes, centred in `frame`
};

// The display aspect of a mode; `window` is output width / output height.
[[nodiscard]] double aspect_value(AspectMode mode, double custom, double window);
[[nodiscard]] char const* aspect_name(AspectMode mode);
// True with both outs set when the text names an aspect; false, outs
// untouched, otherwise.
[[nodiscard]] bool parse_aspect(std::string const& text, AspectMode& mode, double& custom);
[[nodiscard]] char const* scale_name(ScaleMode mode);
[[nodiscard]] bool parse_scale(std::string const& text, ScaleMode& mode);

// Extra columns on each side of the 320-pixel picture for a display aspect,
// 0..limit.
[[nodiscard]] int widescreen_extra(double aspect, int limit);
// Extra lines below the 224-line picture for a display taller than 4:3,
// 0..limit.
[[nodiscard]] int widescreen_rows(double aspect, int limit);

// Places a source frame of source_w x source_h in an output of
// output_w x output_h pixels. All zeros when any size is not positive.
[[nodiscard]] Viewport compute_viewport(ViewportConfig const& config, int output_w, int output_h,
                                        int source_w, int source_h);

}  // namespace quarvel
