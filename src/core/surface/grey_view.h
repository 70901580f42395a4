// A grey picture as the surface measures take it: a borrowed array of
// samples, rows top to bottom, pixels left to right, one sample a pixel,
// element y * width + x. The samples may be uint8_t, uint16_t, uint32_t,
// float or double; the caller keeps them alive while a measure runs.
#pragma once

#include <cstdint>

template <class T>
struct grey_view {
  const T* samples = nullptr;
  int64_t width = 0;   // at least 1
  int64_t height = 0;  // at least 1
};
