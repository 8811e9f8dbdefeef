/*
 * Carries samples and screen copies from the thread that plays to a writer thread, through two
 * rings whose counts only grow and are taken modulo the ring's size. append() splits its samples
 * at the frames and publishes each stretch and copy in turn; write_until_stopped() merges them
 * again by time and hands them to the sinks. A bell wakes the writer, and flags tell it of a full
 * buffer or the end. The order of calls is add(), begin(), commit(), appends, finish(). A live
 * recording is a second object of the same class, fed from inside append().
 */
#include "host/desktop/speaker_recording.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/standard_error.hpp"

namespace quorvale {

namespace {

// The appending thread wakes the writer once this many samples wait, at every frame (and
// at the end), so that the writer wakes a few times a second, not at every piece.
constexpr std::uint64_t samples_per_wake = 4'096;
// A writer with nothing to do looks again after this long even if no wake came.
constexpr auto longest_writer_sleep = std::chrono::milliseconds(500);

// The WAV file of --record-audio.
class WavSink final : public RecordingSink {
public:
    explicit WavSink(WavWriter writer) : writer_(std::move(writer)) {}

    const char* what() const override { return "audio"; }
    const std::string& path() const override { return path_; }
    bool begin(std::uint32_t sample_rate_hz) override { return writer_.begin(sample_rate_hz); }
    bool commit(std::string& error) override { return writer_.commit(error); }
    bool write_samples(std::span<const float> samples) override { return writer_.append(samples); }
    bool finish() override { return writer_.finish(); }
    const std::string& failure() const override { return writer_.failure(); }
    void give_up_waiting_when(const std::atomic<bool>* flag) override { writer_.give_up_waiting_when(flag); }

private:
    WavWriter writer_;
    std::string path_;
};

}  // namespace

// Each element is copied by itself, so a program that writes meanwhile can leave old and new cells
// side by side. Relaxed order is enough here, because take_frame() publishes the finished copy
// with a release store of its count.
void copy_screen(const ScreenMemory& screen, ScreenMemory& copy) {
    const auto copy_all = [](const auto& from, auto& to) {
        for (std::size_t index = 0; index < from.size(); ++index) {
            to[index].store(from[index].load(std::memory_order_relaxed), std::memory_order_relaxed);
        }
    };
    copy.bios_mode.store(screen.bios_mode.load(std::memory_order_relaxed), std::memory_order_relaxed);
    copy.cursor_row.store(screen.cursor_row.load(std::memory_order_relaxed), std::memory_order_relaxed);
    copy.cursor_column.store(screen.cursor_column.load(std::memory_order_relaxed), std::memory_order_relaxed);
    copy.cursor_visible.store(screen.cursor_visible.load(std::memory_order_relaxed), std::memory_order_relaxed);
    copy_all(screen.palette, copy.palette);
    copy_all(screen.cells, copy.cells);
    // A text screen's picture reads no pixel; they are copied while graphics are shown.
    if (copy.graphics_mode_active()) {
        // The mode is asked of the copy, not of the screen, so the choice agrees with what was
        // copied even if the program changes mode meanwhile. In a text mode the copy keeps
        // whatever pixels an earlier use of the same slot left in it.
        copy_all(screen.pixels, copy.pixels);
    }
}

SpeakerRecording::SpeakerRecording(std::optional<WavWriter> writer, std::chrono::milliseconds buffered_time)
    : buffered_time_(buffered_time) {
    if (writer) {
        add(std::make_unique<WavSink>(std::move(*writer)));
    }
}

SpeakerRecording::~SpeakerRecording() {
    // The writer thread has to be joined before the members it uses go; a std::thread destroyed
    // while joinable would end the program.
    finish();
}

void SpeakerRecording::add(std::unique_ptr<RecordingSink> sink, const ScreenMemory* screen) {
    if (sink->takes_frames() && screen != nullptr) {
        // One screen serves the whole recording: a later sink that takes frames replaces it. It
        // stays null when no such sink came with a screen, and begin() then makes neither a clock
        // nor frame buffers.
        screen_ = screen;
    }
    sinks_.push_back({std::move(sink)});
}

void SpeakerRecording::begin(std::uint32_t sample_rate_hz) {
    // A second call changes nothing, neither while the writer runs nor after a failed start.
    if (writing_ || !start_failure_.empty()) {
        return;
    }
    // Noted before the return for an empty list: with live recordings allowed, a rate other than
    // zero is what makes recording() true and lets start_live() go ahead.
    sample_rate_hz_ = sample_rate_hz;
    if (sinks_.empty()) {
        return;
    }
    for (Sink& each : sinks_) {
        if (!each.sink->begin(sample_rate_hz)) {
            // The reason and the path are copied into members, since the sinks that own them are
            // destroyed below.
            start_failure_ = each.sink->failure();
            start_failure_what_ = each.sink->what();
            start_failure_path_ = each.sink->path();
            // Nothing is recorded: every file is abandoned.
            for (Sink& other : sinks_) {
                other.sink->finish();
            }
            sinks_.clear();
            return;
        }
        each.sink->give_up_waiting_when(&give_up_waiting_);
    }
    // At 48000 Hz and 2000 ms this gives 96000 samples. At 1000 Hz it would give 2000, which is
    // raised to 4096, so that a wake's worth of samples fits into the ring.
    const auto capacity = static_cast<std::size_t>(std::max<std::int64_t>(
        static_cast<std::int64_t>(sample_rate_hz) * buffered_time_.count() / 1000, samples_per_wake));
    ring_.assign(capacity, 0.0f);
    if (screen_ != nullptr) {
        // All copies are allocated here, so that taking a frame needs no allocation on the thread
        // that plays. From now on an engaged clock_ is the sign that frames are recorded.
        for (std::size_t index = 0; index < buffered_frames; ++index) {
            frame_copies_.push_back(std::make_unique<ScreenMemory>());
        }
        clock_.emplace(sample_rate_hz, frames_per_second);
    }
    try {
        // Started last: the writer reads the sinks, the ring and the frame copies without a lock,
        // so they must be complete by now and keep their size until it is joined.
        thread_ = std::thread([this] { write_until_stopped(); });
        writing_ = true;
    } catch (const std::system_error& failure) {
        start_failure_ = std::string("cannot start its writer: ") + failure.what();
        // One writer serves all files, so the first of them lends its name to the message.
        start_failure_what_ = sinks_.front().sink->what();
        start_failure_path_ = sinks_.front().sink->path();
        for (Sink& each : sinks_) {
            each.sink->finish();
        }
        sinks_.clear();
    }
}

// Stops at the first sink that refuses. The reason goes to `error` alone, and start_failure()
// stays as it was.
bool SpeakerRecording::commit(std::string& error) {
    for (Sink& each : sinks_) {
        if (!each.sink->commit(error)) {
            start_failure_what_ = each.sink->what();
            start_failure_path_ = each.sink->path();
            return false;
        }
    }
    return true;
}

void SpeakerRecording::fall_behind() {
    // Set after the counts of all that found room, with release order, so a writer that sees the
    // flag sees those counts too and still writes what they cover.
    fell_behind_.store(true, std::memory_order_release);
    bell_.ring();
}

// Takes all the samples or none. With a ring of 96000 and 95000 appended so far, 2000 samples go
// in as 1000 at index 95000 and 1000 at index 0.
bool SpeakerRecording::take_samples(std::span<const float> samples) {
    const std::uint64_t appended = appended_.load(std::memory_order_relaxed);
    // The acquire pairs with the release in write_samples_until(): room counts as free only after
    // the sinks are done with the samples that lay there.
    const std::uint64_t room = ring_.size() - (appended - written_.load(std::memory_order_acquire));
    if (samples.size() > room) {
        return false;
    }
    std::size_t at = static_cast<std::size_t>(appended % ring_.size());
    for (std::size_t done = 0; done < samples.size();) {
        const std::size_t piece = std::min(samples.size() - done, ring_.size() - at);
        std::copy_n(samples.data() + done, piece, ring_.data() + at);
        done += piece;
        at = 0;
    }
    // The release makes the samples visible before the count that covers them.
    appended_.store(appended + samples.size(), std::memory_order_release);
    // Counted from the last ring here, not from multiples of 4096: pieces of 800 samples ring at
    // the sixth, with 4800 waiting.
    if (appended + samples.size() - appended_at_last_ring_ >= samples_per_wake) {
        appended_at_last_ring_ = appended + samples.size();
        bell_.ring();
    }
    return true;
}

// For the appending thread: the writer can only make more room meanwhile, so a true answer holds
// until that thread appends again.
bool SpeakerRecording::room_for(std::size_t samples) const {
    const std::uint64_t appended = appended_.load(std::memory_order_relaxed);
    if (ring_.size() - (appended - written_.load(std::memory_order_acquire)) < samples) {
        return false;
    }
    // A piece of at most a frame's samples takes at most two frames: one among them, and
    // the one due at the sample after them.
    return !clock_ || frames_waiting() + 2 <= frame_copies_.size();
}

void SpeakerRecording::append_when_room(std::span<const float> samples,
                                        std::chrono::steady_clock::time_point deadline) {
    // A frame's worth, 800 samples at 48000 Hz, as room_for() requires. The minimum of 1 keeps the
    // loop moving at rates below 60, where the division gives 0.
    const std::size_t piece_size = std::max<std::size_t>(sample_rate_hz_ / frames_per_second, 1);
    for (std::size_t done = 0; done < samples.size();) {
        const std::size_t piece = std::min(piece_size, samples.size() - done);
        while (writing_ && !fell_behind_.load(std::memory_order_relaxed) && !room_for(piece) &&
               std::chrono::steady_clock::now() < deadline) {
            // Fewer samples than a wake needs may be waiting, and the writer could otherwise sleep
            // on while this thread waits for it.
            bell_.ring();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Reached after the deadline too: a piece that still finds no room then ends the
        // recording, as in any append().
        append(samples.subspan(done, piece));
        done += piece;
    }
}

bool SpeakerRecording::take_frame() {
    const std::uint64_t taken = frames_taken_.load(std::memory_order_relaxed);
    // With every slot still waiting for the writer there is nowhere to copy to. Frame 31 goes into
    // slot 1 of 30, which is free once frame 1 is written.
    if (taken - frames_written_.load(std::memory_order_acquire) >= frame_copies_.size()) {
        return false;
    }
    ScreenMemory& copy = *frame_copies_[taken % frame_copies_.size()];
    if (rest_ != nullptr) {
        rest_->hold([&] { copy_screen(*screen_, copy); });
    } else {
        copy_screen(*screen_, copy);
    }
    // Must follow the copying: from this store on the writer may read the slot.
    frames_taken_.store(taken + 1, std::memory_order_release);
    bell_.ring();
    return true;
}

void SpeakerRecording::append(std::span<const float> samples) {
    // The live recording is fed first, whatever the state of this one, so it goes on after this
    // one has fallen behind. The call nests only once, since start_live() never allows live
    // recordings on the object it makes.
    if (live_allowed_) {
        // Sequentially consistent with stop_live(): either it sees this append under way, or
        // this append sees the recording gone.
        live_appends_.fetch_add(1, std::memory_order_seq_cst);
        if (SpeakerRecording* const live = live_.load(std::memory_order_seq_cst)) {
            live->append(samples);
        }
        live_appends_.fetch_sub(1, std::memory_order_seq_cst);
    }
    if (!writing_ || fell_behind_.load(std::memory_order_relaxed) || samples.empty()) {
        return;
    }
    if (!clock_) {
        if (!take_samples(samples)) {
            fall_behind();
        }
        return;
    }
    // Once a stretch or a frame finds no room, all that follows in this piece is dropped too, so
    // the recording ends at one point in time, without a gap.
    bool kept = true;
    const auto frame = [&](std::uint64_t) { kept = kept && take_frame(); };
    clock_->advance(
        samples.size(),
        [&](std::size_t offset, std::size_t length) { kept = kept && take_samples(samples.subspan(offset, length)); },
        frame);
    if (kept) {
        clock_->take_due_frame(frame);
    }
    if (!kept) {
        fall_behind();
    }
}

std::optional<std::uint64_t> SpeakerRecording::samples_to_frame(std::uint64_t ahead) {
    // After this recording has fallen behind, its clock no longer advances, so the live one is
    // asked instead.
    if (writing_ && clock_ && !fell_behind_.load(std::memory_order_relaxed)) {
        return clock_->samples_to_frame(ahead);
    }
    std::optional<std::uint64_t> to_frame;
    if (live_allowed_) {
        // As in append(): the live recording is let go only once no append reaches it.
        live_appends_.fetch_add(1, std::memory_order_seq_cst);
        if (SpeakerRecording* const live = live_.load(std::memory_order_seq_cst)) {
            to_frame = live->samples_to_frame(ahead);
        }
        live_appends_.fetch_sub(1, std::memory_order_seq_cst);
    }
    return to_frame;
}

void SpeakerRecording::tell(Sink& sink, const std::string& line) {
    // The first line wins: a sink reported as stopped is not reported as incomplete as well.
    // `told` and `ended` belong to the writer thread and need no lock.
    if (!sink.told) {
        sink.told = true;
        write_standard_error_line("quorvale: the " + std::string(sink.sink->what()) + " recording " + line);
    }
}

void SpeakerRecording::end_sink(Sink& sink, const std::string& reason) {
    if (!sink.ended) {
        sink.ended = true;
        tell(sink, "stopped (" + reason + ")");
    }
}

std::string SpeakerRecording::why_write_failed(const Sink& sink) const {
    if (fell_behind_.load(std::memory_order_acquire)) {
        return "it could not be written as fast as it was played";
    }
    if (give_up_waiting_.load(std::memory_order_acquire)) {
        return "its reader did not take the end in time";
    }
    return sink.sink->failure();
}

// Hands over stretches that do not cross the ring's end. Ended sinks are passed over but the count
// still moves on, so one failed file does not hold up the others.
void SpeakerRecording::write_samples_until(std::uint64_t until) {
    std::uint64_t written = written_.load(std::memory_order_relaxed);
    while (written < until) {
        const std::size_t at = static_cast<std::size_t>(written % ring_.size());
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(until - written, ring_.size() - at));
        const std::span<const float> samples(ring_.data() + at, piece);
        for (Sink& each : sinks_) {
            if (!each.ended && !each.sink->write_samples(samples)) {
                end_sink(each, why_write_failed(each));
            }
        }
        written += piece;
        written_.store(written, std::memory_order_release);
    }
}

void SpeakerRecording::write_frame(std::uint64_t frame) {
    const ScreenMemory& copy = *frame_copies_[frame % frame_copies_.size()];
    for (Sink& each : sinks_) {
        if (!each.ended && each.sink->takes_frames() && !each.sink->write_frame(copy, frame)) {
            end_sink(each, why_write_failed(each));
        }
    }
    // Gives the slot back to take_frame(), which may overwrite it at once, so a sink must not keep
    // a reference to the copy after its write_frame() returns.
    frames_written_.store(frame + 1, std::memory_order_release);
}

void SpeakerRecording::write_until_stopped() {
    bool fell_behind_told = false;
    for (;;) {
        // Taken before the flags and counts are read, so that the wait below can tell a ring that
        // came after this look from one already answered.
        const std::uint32_t seen = bell_.value();
        // The flags are read before the counts, and the samples before the frames (which
        // the appending thread publishes in the opposite order): everything taken before
        // a flag was set is written, and every frame whose sample has been reached.
        const bool stopping = stopping_.load(std::memory_order_acquire);
        const bool fell_behind = fell_behind_.load(std::memory_order_acquire);
        const std::uint64_t appended = appended_.load(std::memory_order_acquire);
        const std::uint64_t frames = frames_taken_.load(std::memory_order_acquire);
        if (fell_behind && !fell_behind_told) {
            // Said at once; what found room is still written.
            fell_behind_told = true;
            for (Sink& each : sinks_) {
                tell(each, "stopped (it could not be written as fast as it was played)");
            }
        }
        // In the order of their times: a frame once the samples before its own are written.
        std::uint64_t frame = frames_written_.load(std::memory_order_relaxed);
        // With 1000 samples and 2 frames taken at 48000 Hz, this writes frame 0, samples up to
        // 800, frame 1, then samples up to 1000. A frame whose sample is not yet appended stays
        // for a later turn.
        for (;;) {
            const std::uint64_t written = written_.load(std::memory_order_relaxed);
            if (frame < frames && RecordingClock::frame_sample(frame, sample_rate_hz_, frames_per_second) <= written) {
                write_frame(frame);
                ++frame;
            } else if (written < appended) {
                write_samples_until(frame < frames ? std::min(appended, RecordingClock::frame_sample(
                                                                            frame, sample_rate_hz_, frames_per_second))
                                                   : appended);
            } else {
                break;
            }
        }
        const bool all_ended = std::all_of(sinks_.begin(), sinks_.end(), [](const Sink& each) { return each.ended; });
        // These are the flags as read before the writing above, so what they cover is written by
        // now. A flag set since then gets another turn. Once all sinks have ended the thread
        // leaves, though writing_ stays true until finish().
        if (fell_behind || stopping || all_ended) {
            break;
        }
        bell_.wait(seen, longest_writer_sleep);
    }
    for (Sink& each : sinks_) {
        // Ended sinks are finished as well: ending one stops its writes, but does not close it.
        if (!each.sink->finish()) {
            tell(each, "is incomplete (" +
                           (give_up_waiting_.load(std::memory_order_acquire)
                                ? std::string("its reader did not take the end in time")
                                : each.sink->failure()) +
                           ")");
        }
    }
    writer_done_.store(true, std::memory_order_release);
    bell_.ring();
}

bool SpeakerRecording::start_live(std::unique_ptr<RecordingSink> sink, const ScreenMemory* screen, std::string& error) {
    if (!live_allowed_ || sample_rate_hz_ == 0) {
        error = "the sound is not rendered for recordings";
        return false;
    }
    if (live_owner_) {
        error = "a recording is under way";
        return false;
    }
    // The live recording has its own buffers, clock and writer thread, so its falling behind does
    // not touch this one.
    auto live = std::make_unique<SpeakerRecording>(std::nullopt, buffered_time_);
    live->add(std::move(sink), screen);
    live->hold_frames_at(rest_);
    live->begin(sample_rate_hz_);
    if (!live->start_failure().empty()) {
        error = live->start_failure();
        return false;
    }
    if (!live->commit(error)) {
        live->finish();
        return false;
    }
    live_owner_ = std::move(live);
    // Published only after begin() and commit() succeeded, so the appending thread never meets a
    // recording that is half set up.
    live_.store(live_owner_.get(), std::memory_order_seq_cst);
    live_takes_frames_.store(live_owner_->takes_frames(), std::memory_order_seq_cst);
    return true;
}

double SpeakerRecording::stop_live() {
    if (!live_owner_) {
        return 0;
    }
    // The pointer goes first, then the appends that may still hold it are waited for. Reset
    // without that wait, the object could vanish inside an append().
    live_.store(nullptr, std::memory_order_seq_cst);
    live_takes_frames_.store(false, std::memory_order_seq_cst);
    while (live_appends_.load(std::memory_order_seq_cst) != 0) {
        std::this_thread::yield();
    }
    // 96000 samples at 48000 Hz give 2 seconds. The rate is not zero, since start_live() refuses
    // that.
    const double seconds =
        static_cast<double>(live_owner_->samples_recorded()) / static_cast<double>(live_owner_->sample_rate_hz());
    live_owner_->finish();
    live_owner_.reset();
    return seconds;
}

void SpeakerRecording::finish() {
    stop_live();
    // Sinks that were added but never begun are finished here too. A second call finds the list
    // empty and does nothing.
    if (!writing_) {
        for (Sink& each : sinks_) {
            each.sink->finish();
        }
        sinks_.clear();
        return;
    }
    stopping_.store(true, std::memory_order_release);
    bell_.ring();
    const auto deadline = std::chrono::steady_clock::now() + longest_end_wait;
    for (;;) {
        const std::uint32_t seen = bell_.value();
        if (writer_done_.load(std::memory_order_acquire)) {
            break;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            // Writes that wait for a FIFO's reader give up; a file's writes end soon.
            give_up_waiting_.store(true, std::memory_order_release);
            break;
        }
        bell_.wait(seen, deadline - now);
    }
    // The sinks are cleared only after the join, as the writer uses them until then. writing_ is a
    // plain bool that append() reads, so no append may run during finish().
    thread_.join();
    writing_ = false;
    sinks_.clear();
}

std::span<float> render_recorded_piece(SquareWaveSynth& synth, SpeakerSwitchOn& switch_on, SpeakerRecording& recording,
                                       std::span<float> buffer, std::uint64_t wanted) {
    // The shortest of three limits. At sample 800 of a 48000 Hz video with a buffer of 1024, the
    // next frame is 800 samples on, so the piece is 800. Asking from 1 sample ahead skips the
    // frame due right here, which the previous append() took; from 0 the piece would be empty.
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(
        std::min<std::uint64_t>(wanted, buffer.size()), recording.samples_to_frame(1).value_or(buffer.size())));
    const std::span<float> piece = buffer.first(count);
    // Read before rendering, as the base that turns the synthesiser's sample numbers into
    // distances from the recording's next sample. If that base is 5000 and a frame lies 600
    // samples on, next_frame_sample() answers 5600.
    const std::uint64_t piece_start = synth.samples_rendered();
    synth.render(piece, [&] {
        return switch_on.unit(synth,
                              [&](std::uint64_t sample) { return recording.next_frame_sample(piece_start, sample); });
    });
    // Comes after the rendering, so that a frame due at the piece's end copies the screen as the
    // player left it there.
    recording.append(piece);
    return piece;
}

}  // namespace quorvale
