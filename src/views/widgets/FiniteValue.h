#pragma once

#include <cmath>
#include <optional>

/// Views draw values that come from media files and processing; a value that
/// is not a finite number is drawn as `fallback`, never cast.
inline double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

inline std::optional<double> finiteOrNone(std::optional<double> value)
{
    return value && std::isfinite(*value) ? value : std::nullopt;
}
