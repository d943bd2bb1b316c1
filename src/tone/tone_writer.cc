// SPDX-License-Identifier: MIT
#include "tone/tone_writer.h"

#include "tone/ideal_generator.h"

WriteResult write_samples(const ToneSettings& settings, ByteSink& sink, ToneBuffer& buffer) {
  return write_samples_through<IdealGenerator>(settings, sink, buffer);
}
