#pragma once
// The interface is drawn for 96 dpi and scaled by the primary screen's
// logical dpi / 96; QMP_SCALE (a positive number) overrides it for a screen
// that reports a wrong dpi.
namespace platform {

double screenScale();

} // namespace platform
