#include "host/sdl/speaker_output.hpp"
// Placeholder until this unit is written.
namespace quorvale {
struct SpeakerOutput::State {};
SpeakerOutput::SpeakerOutput() = default;
SpeakerOutput::~SpeakerOutput() = default;
bool SpeakerOutput::audible() const { return false; }
void SpeakerOutput::handle_device_removed(std::uint32_t) {}
void SpeakerOutput::stop() {}
}  // namespace quorvale
