#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "device/host_contract.hpp"
#include "device/screen_memory.hpp"
#include "host/desktop/program_rest.hpp"
#include "host/desktop/recording_clock.hpp"
#include "host/desktop/recording_sink.hpp"
#include "host/desktop/speaker_switch_on.hpp"
#include "host/desktop/wav_writer.hpp"

namespace quorvale {

// The recordings of a run: everything the speaker plays, in a WAV file (--record-audio),
// and with the screen's pictures in a video (--record-video). Samples are appended by
// whichever thread drives the player (one at a time: an audio callback, or the silent timer
// after it), silences included, and they make the recording's sound clock; at every frame's
// sample of that clock (RecordingClock) the same thread takes a copy of the screen memory,
// so a video's pictures keep the sound's time whatever the window does.
//
// That thread never waits for a file: samples and screen copies go into bounded buffers,
// and a writer thread of the recording's own writes them to the files (composing and
// encoding a video's pictures there). So neither the sound nor the program is ever paced by
// a file or its reader (a FIFO read slowly, a slow disk, a slow encoder).
//
// A write that fails ends that file there, and says so once on standard error; the other
// goes on. A writer that falls so far behind that a buffer fills ends the recording too, at
// the last sample and frame that found room, and says so once: the program goes on at its
// pace. At the end the writer gets a short while to write what is buffered; a reader that
// does not take it by then leaves the file incomplete, so the program ends as promptly as
// without a recording.
class SpeakerRecording {
public:
    // Up to this much sound waits for the writer before the recording gives up on it.
    static constexpr std::chrono::milliseconds default_buffered_time{2'000};
    // Up to this many screen copies wait for the writer (half a second of pictures).
    static constexpr std::size_t buffered_frames = 30;
    // A video's frames a second: frame n is the screen at sample n × rate / 60.
    static constexpr int frames_per_second = 60;
    // How long the end waits for a writer that waits for its reader.
    static constexpr std::chrono::milliseconds longest_end_wait{100};

    // Without a writer nothing is recorded.
    explicit SpeakerRecording(std::optional<WavWriter> writer = std::nullopt,
                              std::chrono::milliseconds buffered_time = default_buffered_time);
    ~SpeakerRecording();
    SpeakerRecording(const SpeakerRecording&) = delete;
    SpeakerRecording& operator=(const SpeakerRecording&) = delete;

    // Before begin: one more file (a video) for the recording, whose frames are copies of
    // `screen` (which outlives the recording).
    void add(std::unique_ptr<RecordingSink> sink, const ScreenMemory* screen = nullptr);

    // Writes what each file starts with for this rate and starts the writer thread. It is
    // called before any window opens, so that a target that takes nothing (a full disk,
    // /dev/full) is refused there: when a file cannot begin, start_failure() says why,
    // start_failure_sink() which, and nothing is recorded.
    void begin(std::uint32_t sample_rate_hz);
    // Why the recording could not begin (empty when it began or none was asked for).
    const std::string& start_failure() const { return start_failure_; }
    // The file that could not begin ("audio" or "video", and its name).
    const char* start_failure_what() const { return start_failure_what_; }
    const std::string& start_failure_path() const { return start_failure_path_; }

    // A recording is under way (begun and not yet finished), or live ones may start: the
    // speaker is rendered for them.
    bool recording() const { return writing_ || (live_allowed_ && sample_rate_hz_ != 0); }
    // The rate given to begin().
    std::uint32_t sample_rate_hz() const { return sample_rate_hz_; }

    // The program starts: the files take their names. False, with the reason in `error`
    // (and start_failure_what() and start_failure_path() saying which), when one cannot;
    // true when nothing is recorded.
    bool commit(std::string& error);

    // Appends samples (nothing without a recording, or once it ended), taking the screen's
    // frames whose samples lie among them, and the frame of the sample just after them. Never
    // waits for a file: the thread that drives the player calls it, having run the player up
    // to the end of the samples and no further (so it renders a video's samples in pieces
    // that end at frames: samples_to_frame). With `rest`, a frame waits for the program to
    // rest (ProgramRest), a bounded while.
    void append(std::span<const float> samples);
    // Appends as append() does, from a thread that may wait (at the run's end, not while the
    // player is driven): a piece that finds no room waits for the writer, until `deadline`,
    // instead of ending the recording. For a stretch appended at once rather than at the
    // pace it is played, such as the silence that brings a recording up to the run's length.
    void append_when_room(std::span<const float> samples, std::chrono::steady_clock::time_point deadline);
    // Before begin, from the thread that drives the player: the program's rest at which
    // frames are taken (it outlives the recording).
    void hold_frames_at(ProgramRest* rest) { rest_ = rest; }
    // Appending thread: while a video is recorded, the samples from the next one appended
    // to the first frame's sample at or after `ahead` samples on (the recording from the
    // start's frames, else the live one's); nothing without a video.
    std::optional<std::uint64_t> samples_to_frame(std::uint64_t ahead);
    // Appending thread, rendering the samples it appends next, which are a synthesiser's
    // from its sample `piece_start` on: the synthesiser's sample of the first frame after its
    // sample `sample` (SpeakerSwitchOn's next frame); nothing without a video.
    std::optional<std::uint64_t> next_frame_sample(std::uint64_t piece_start, std::uint64_t sample) {
        const std::optional<std::uint64_t> to_frame = samples_to_frame(sample - piece_start + 1);
        if (!to_frame) {
            return std::nullopt;
        }
        return piece_start + *to_frame;
    }

    // Samples taken into the buffer since begin (the recording's sound clock), and frames.
    std::uint64_t samples_recorded() const { return appended_.load(std::memory_order_acquire); }
    std::uint64_t frames_recorded() const { return frames_taken_.load(std::memory_order_acquire); }
    // Frames taken and not yet written (any thread).
    std::uint64_t frames_waiting() const {
        return frames_taken_.load(std::memory_order_acquire) - frames_written_.load(std::memory_order_acquire);
    }

    // Lets the writer write what is buffered (for a bounded while), brings the files up to
    // date and closes them; the recording is over (a live one too).
    void finish();

    // Live recordings, which a key starts and stops while the program runs, one at a time,
    // beside the recording from the start (if any): each has a sound clock of its own,
    // from its first sample. allow_live() comes before begin(), which then only notes the
    // rate when no file is recorded from the start: the thread that drives the player
    // renders the speaker for the recordings from then on (recording() holds). The other
    // calls come from one thread other than the appending one.
    void allow_live() { live_allowed_ = true; }
    // Begins `sink` (which takes frames of `screen`) and lets its file take its name; the
    // samples appended from then on go to it too. False, with the reason in `error`, when
    // it cannot begin or one is under way already.
    bool start_live(std::unique_ptr<RecordingSink> sink, const ScreenMemory* screen, std::string& error);
    // Ends the live recording, if one is under way: its file is written and closed.
    // Samples and frames it took, in seconds of its sound clock.
    double stop_live();
    bool live() const { return live_owner_ != nullptr; }
    // Whether a video is being recorded (from the start, or live): its frames are taken as
    // the samples are rendered, so whoever renders them must not sleep through a silence
    // and render it later, as it may for sound alone. Any thread.
    bool takes_frames() const {
        return (writing_ && clock_.has_value()) || live_takes_frames_.load(std::memory_order_seq_cst);
    }
    // Whether files are recorded from the start (begun and not yet finished).
    bool from_start() const { return writing_; }
    // Whether any file is being recorded (from the start, or live). Any thread.
    bool active() const { return writing_ || live_.load(std::memory_order_acquire) != nullptr; }

private:
    struct Sink {
        std::unique_ptr<RecordingSink> sink;
        // Nothing more is written to it; and its one line has been said.
        bool ended = false;
        bool told = false;
    };
    bool take_samples(std::span<const float> samples);
    // Whether `samples` (a frame's at most) and the frames they take would find room.
    bool room_for(std::size_t samples) const;
    bool take_frame();
    void fall_behind();
    void write_until_stopped();
    // Writes samples up to `until` (the count from the first) to every file still open.
    void write_samples_until(std::uint64_t until);
    void write_frame(std::uint64_t frame);
    void end_sink(Sink& sink, const std::string& reason);
    // Why a sink's write failed: the recording falling behind, or the end giving up on a
    // reader, when a wait for room was cut short by either; else the sink's own failure.
    std::string why_write_failed(const Sink& sink) const;
    static void tell(Sink& sink, const std::string& line);

    std::vector<Sink> sinks_;
    const ScreenMemory* screen_ = nullptr;
    ProgramRest* rest_ = nullptr;
    std::uint32_t sample_rate_hz_ = 0;
    std::chrono::milliseconds buffered_time_;
    std::string start_failure_;
    const char* start_failure_what_ = "audio";
    std::string start_failure_path_;
    bool writing_ = false;

    // The appending thread's clock, which says where frames fall among the samples.
    std::optional<RecordingClock> clock_;

    // The buffers: rings the appending thread fills and the writer thread empties, each
    // moving its own counts only.
    std::vector<float> ring_;
    std::vector<std::unique_ptr<ScreenMemory>> frame_copies_;
    std::atomic<std::uint64_t> appended_{0};
    std::atomic<std::uint64_t> written_{0};
    std::atomic<std::uint64_t> frames_taken_{0};
    std::atomic<std::uint64_t> frames_written_{0};
    // Set by the appending thread once a piece found no room: nothing more is taken.
    std::atomic<bool> fell_behind_{false};
    std::atomic<bool> stopping_{false};
    // Set once the end has waited long enough: a write waiting for room gives up.
    std::atomic<bool> give_up_waiting_{false};
    std::atomic<bool> writer_done_{false};
    std::uint64_t appended_at_last_ring_ = 0;
    Doorbell bell_;
    std::thread thread_;

    bool live_allowed_ = false;
    std::unique_ptr<SpeakerRecording> live_owner_;
    // The live recording the appending thread feeds, and whether it is inside append(): the
    // recording is let go only once it is not.
    std::atomic<SpeakerRecording*> live_{nullptr};
    std::atomic<int> live_appends_{0};
    std::atomic<bool> live_takes_frames_{false};
};

// The thread that drives the player, recording: renders into `buffer` the next piece of the
// speaker, at most `wanted` samples and no further than a video's next frame (whose frame is
// taken at its end, with the player run no further), running the player at the unit
// boundaries inside it (SpeakerSwitchOn), and appends it to `recording`. Returns the piece.
std::span<float> render_recorded_piece(SquareWaveSynth& synth, SpeakerSwitchOn& switch_on, SpeakerRecording& recording,
                                       std::span<float> buffer, std::uint64_t wanted);

}  // namespace quorvale
