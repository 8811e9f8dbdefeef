#include "host/terminal/terminal_host.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <thread>

#include "host/common/flash_limiter.hpp"
#include "host/common/key_translation.hpp"
#include "host/desktop/presentation_pacer.hpp"
#include "host/desktop/real_time_host.hpp"
#include "host/desktop/wav_writer.hpp"
#include "host/sdl/speaker_output.hpp"
#include "host/terminal/terminal_keys.hpp"
#include "host/terminal/terminal_picture.hpp"
#include "platform/standard_error.hpp"
#include "platform/write_all.hpp"

namespace quorvale {

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int not_a_terminal_status = 2;
// How long the terminal is given to answer the primary device attributes query; one that
// never answers (some serial consoles) then gets braille.
constexpr auto attributes_answer_bound = std::chrono::milliseconds(1'000);
// The orbit changes thousands of pixels a frame (each pass recolours the ones it reaches):
// drawn at the display's rate it would send megabytes a second of sixel data. Its pictures
// are written at most this often, and over SSH less often still.
constexpr auto sixel_picture_period = std::chrono::milliseconds(100);
constexpr auto braille_picture_period = std::chrono::milliseconds(50);
constexpr int remote_period_factor = 4;
// The device attribute that says the terminal draws sixel graphics.
constexpr int sixel_attribute = 4;

// The terminal is taken over: its own screen kept aside (the alternate screen), no line
// wrap at the last column (the 80th cell of the 25th row must not scroll), no cursor
// until the program shows one.
constexpr std::string_view take_over_sequence = "\x1b[?1049h\x1b[?7l\x1b[?25l\x1b[0m\x1b[2J";
// And given back: colours, cursor, line wrap and the user's own screen.
constexpr std::string_view give_back_sequence = "\x1b[0m\x1b[?25h\x1b[?7h\x1b[?1049l";

bool environment_set(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

struct TerminalSize {
    int columns = 80;
    int rows = 25;
    int cell_width = 0;
    int cell_height = 0;
};

TerminalSize terminal_size() {
    TerminalSize size;
    winsize window{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 && window.ws_row > 0) {
        size.columns = window.ws_col;
        size.rows = window.ws_row;
        if (window.ws_xpixel > 0 && window.ws_ypixel > 0) {
            size.cell_width = window.ws_xpixel / window.ws_col;
            size.cell_height = window.ws_ypixel / window.ws_row;
        }
    }
    return size;
}

bool write_out(std::string_view bytes) {
    return write_all(STDOUT_FILENO, bytes.data(), bytes.size()) == bytes.size();
}

// The terminal's mode as the user had it, and raw mode for the run: bytes as they are
// typed, no echo, no flow control (Ctrl+S and Ctrl+Q are keys), Enter as CR. Ctrl+C and
// Ctrl+Z still send their signals, which the host reads.
class TerminalMode {
public:
    bool enter(std::string& error) {
        if (tcgetattr(STDIN_FILENO, &saved_) != 0) {
            error = std::strerror(errno);
            return false;
        }
        termios raw = saved_;
        raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | IEXTEN);
        raw.c_lflag |= ISIG;
        raw.c_cflag |= CS8;
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) != 0) {
            error = std::strerror(errno);
            return false;
        }
        entered_ = true;
        write_out(take_over_sequence);
        return true;
    }

    // Back to the user's mode and screen; again after a stop, enter() takes it over anew.
    void leave() {
        if (!entered_) {
            return;
        }
        write_out(give_back_sequence);
        tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_);
        entered_ = false;
    }

    bool entered() const { return entered_; }

private:
    termios saved_{};
    bool entered_ = false;
};

// Standard error, when it is the terminal, would write over the screens: its lines (and any
// library's) are held in a pipe during the run and written out once the terminal is given
// back.
class HeldStandardError {
public:
    HeldStandardError() {
        if (isatty(STDERR_FILENO) != 1) {
            return;
        }
        int ends[2];
        if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
            return;
        }
        saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (saved_ < 0) {
            close(ends[0]);
            close(ends[1]);
            return;
        }
        dup2(ends[1], STDERR_FILENO);
        close(ends[1]);
        read_end_ = ends[0];
    }
    ~HeldStandardError() { release(); }
    HeldStandardError(const HeldStandardError&) = delete;
    HeldStandardError& operator=(const HeldStandardError&) = delete;

    // Takes what waits in the pipe, so that it never fills.
    void drain() {
        if (read_end_ < 0) {
            return;
        }
        char buffer[4096];
        for (;;) {
            const ssize_t got = read(read_end_, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            if (held_.size() < 65'536) {
                held_.append(buffer, static_cast<std::size_t>(got));
            }
        }
    }

    // Standard error is the terminal again, and the lines held are written to it.
    void release() {
        if (read_end_ < 0) {
            return;
        }
        drain();
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        close(read_end_);
        read_end_ = -1;
        write_all(STDERR_FILENO, held_.data(), held_.size());
        held_.clear();
    }

private:
    int saved_ = -1;
    int read_end_ = -1;
    std::string held_;
};

// The signals the host reads itself, from a descriptor: blocked in every thread (the mask is
// set before any other thread starts, and they inherit it). They stay blocked to the end: one
// that comes while the program ends (Ctrl+C again, a SIGTSTP) is read by nobody, instead of
// killing or stopping a process that is putting the terminal back.
class SignalDescriptor {
public:
    SignalDescriptor() {
        sigemptyset(&set_);
        for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH}) {
            sigaddset(&set_, signal_number);
        }
        pthread_sigmask(SIG_BLOCK, &set_, nullptr);
        descriptor_ = signalfd(-1, &set_, SFD_CLOEXEC | SFD_NONBLOCK);
    }
    ~SignalDescriptor() {
        if (descriptor_ >= 0) {
            close(descriptor_);
        }
    }
    SignalDescriptor(const SignalDescriptor&) = delete;
    SignalDescriptor& operator=(const SignalDescriptor&) = delete;

    int descriptor() const { return descriptor_; }

    // The next signal that came, or 0.
    int next() {
        signalfd_siginfo information{};
        if (descriptor_ >= 0 && read(descriptor_, &information, sizeof information) == sizeof information) {
            return static_cast<int>(information.ssi_signo);
        }
        return 0;
    }

private:
    sigset_t set_{};
    int descriptor_ = -1;
};

// The host the device services see: the model host, its duties filled by the loop below.
class TerminalHost final : public RealTimeHost {
public:
    TerminalHost(Machine& machine, SpeakerOutput& speaker) : RealTimeHost(machine) {
        tones_driven_by_host([&speaker] { speaker.keep_time(); });
        keys_delivered_by_host();
        pictures_presented_through_gate();
        signals_handled_by_host();
    }
};

// The main thread: standard input's keys, the signals, and a picture written at every
// display frame (PresentationPacer), until the program has ended.
class TerminalLoop final : private PresentingThread {
public:
    TerminalLoop(TerminalHost& host, TerminalMode& mode, HeldStandardError& held, SignalDescriptor& signals,
                 int wake_descriptor, const DesktopOptions& options, bool sixel)
        : host_(host),
          mode_(mode),
          held_(held),
          signals_(signals),
          wake_descriptor_(wake_descriptor),
          sixel_wanted_(sixel),
          remote_(environment_set("SSH_CONNECTION")),
          decoder_([this](const TerminalInput& input) { take(input); }),
          flash_limiter_(options.reduced_motion || remote_) {
        const char* term = std::getenv("TERM");
        braille_writer_.use_half_blocks(term != nullptr && std::strcmp(term, "linux") == 0);
        resize();
    }

    // Runs until `finished` holds; false when the program did not end after a quit.
    bool run(const std::atomic<bool>& finished) {
        return host_.present_until_finished(finished, pacer_, clock_, *this);
    }

private:
    enum class Shown { nothing, text, graphics, too_small };

    // Standard input's keys, the signals and the program thread's wake-up; a lone Escape
    // becomes a key of its own once the rest of a sequence is overdue.
    bool wait_for_events(std::chrono::nanoseconds longest) override {
        auto until = longest;
        if (escape_deadline_) {
            until = std::min<std::chrono::nanoseconds>(until, *escape_deadline_ - SteadyClock::now());
        }
        const int timeout_ms =
            static_cast<int>(std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(until).count()));
        pollfd descriptors[3] = {{terminal_gone_ ? -1 : STDIN_FILENO, POLLIN, 0},
                                 {signals_.descriptor(), POLLIN, 0},
                                 {wake_descriptor_, POLLIN, 0}};
        const int ready = poll(descriptors, 3, timeout_ms);
        bool events = false;
        if (ready > 0) {
            if ((descriptors[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                read_input();
                escape_deadline_.reset();
                if (decoder_.pending()) {
                    escape_deadline_ = SteadyClock::now() + TerminalKeyDecoder::escape_timeout;
                }
                events = true;
            }
            if ((descriptors[1].revents & POLLIN) != 0) {
                while (const int signal_number = signals_.next()) {
                    handle_signal(signal_number);
                }
                events = true;
            }
            if ((descriptors[2].revents & POLLIN) != 0) {
                char drained[64];
                while (read(wake_descriptor_, drained, sizeof drained) > 0) {
                }
            }
        }
        if (escape_deadline_ && SteadyClock::now() >= *escape_deadline_) {
            decoder_.flush_pending();
            escape_deadline_.reset();
            events = true;
        }
        held_.drain();
        return events;
    }

    const ScreenMemory& screen() { return host_.machine().screen(); }

    // F1, alone or with Shift, Ctrl or Alt: the strokes the exit trap takes.
    static bool ends_the_program(KeyStroke stroke) {
        return stroke.character == 0 &&
               (stroke.scan == 0x3B || stroke.scan == 0x54 || stroke.scan == 0x5E || stroke.scan == 0x68);
    }

    void take(const TerminalInput& input) {
        if (input.kind == TerminalInput::Kind::device_attributes) {
            return;
        }
        const KeyTranslator::PressResult result = translator_.press(input.down);
        // While the terminal is too small the screen is not shown, so the program waits
        // behind the size line: only F1, which ends it from anywhere, gets through.
        if (too_small()) {
            if (result.action == KeyTranslator::Action::stroke && ends_the_program(result.stroke)) {
                host_.machine().deliver_key(result.stroke, result.origin);
            }
            return;
        }
        if (result.action == KeyTranslator::Action::stroke) {
            host_.machine().deliver_key(result.stroke, result.origin);
        }
        if (!input.text.empty()) {
            for (const KeyStroke stroke : translator_.text(input.text)) {
                host_.machine().deliver_key(stroke, translator_.text_origin());
            }
        }
    }

    void read_input() {
        char buffer[4096];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got > 0) {
            decoder_.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
            // The terminal has gone (its end of the line hung up): as SIGHUP.
            terminal_lost();
        }
    }

    void terminal_lost() {
        terminal_gone_ = true;
        host_.machine().request_quit();
    }

    void handle_signal(int signal_number) {
        switch (signal_number) {
            case SIGHUP:
                terminal_lost();
                break;
            case SIGINT:
            case SIGTERM:
            case SIGQUIT:
                host_.machine().request_quit();
                break;
            case SIGWINCH:
                resize();
                break;
            case SIGTSTP:
                // The terminal is given back before the stop, and taken over again with a
                // whole picture when the shell lets the program go on.
                mode_.leave();
                held_.release();
                raise(SIGSTOP);
                take_over_again();
                break;
            case SIGCONT:
                // Stopped from outside (SIGSTOP) and let go: the shell may have changed the
                // terminal's mode meanwhile.
                take_over_again();
                break;
            default:
                break;
        }
    }

    void take_over_again() {
        if (terminal_gone_) {
            return;
        }
        if (!mode_.entered()) {
            std::string error;
            if (!mode_.enter(error)) {
                terminal_lost();
                return;
            }
        }
        resize();
    }

    void resize() {
        size_ = terminal_size();
        text_writer_.resize(size_.columns, size_.rows);
        braille_writer_.resize(size_.columns, size_.rows, size_.cell_width, size_.cell_height);
        // Sixel graphics need the picture's pixels on the screen, with a line to spare below
        // it (a terminal may scroll after an image that ends on the last line); a terminal
        // that does not say its pixels is taken at its word (--sixel).
        const bool pixels_known = size_.cell_width > 0 && size_.cell_height > 0;
        sixel_ = sixel_wanted_ && (!pixels_known || (size_.columns * size_.cell_width >= graphics_width &&
                                                     (size_.rows - 1) * size_.cell_height >= graphics_height));
        if (pixels_known) {
            const int picture_columns = (graphics_width + size_.cell_width - 1) / size_.cell_width;
            const int picture_rows = (graphics_height + size_.cell_height - 1) / size_.cell_height;
            sixel_writer_.place((size_.rows - 1 - picture_rows) / 2 + 1, (size_.columns - picture_columns) / 2 + 1);
        } else {
            sixel_writer_.place(1, 1);
        }
        shown_ = Shown::nothing;
    }

    bool too_small() const { return size_.columns < text_columns || size_.rows < text_rows; }

    void present_frame() override {
        PresentationGateParking gate(host_.presentation_gate());
        const bool parked = pacer_.begin_frame(gate, clock_);
        bool presented = false;
        bool held = false;
        if (!terminal_gone_ && mode_.entered()) {
            out_.clear();
            const std::uint64_t now_ms = host_.elapsed_ms();
            if (too_small()) {
                if (shown_ != Shown::too_small) {
                    out_ += "\x1b[?25l\x1b[0m\x1b[2J\x1b[H";
                    // One line, short enough for a terminal of 40 columns.
                    out_ += "quorvale needs 80 x 25 (this is " + std::to_string(size_.columns) + " x " +
                            std::to_string(size_.rows) + ")";
                    shown_ = Shown::too_small;
                    presented = true;
                }
            } else if (screen().graphics_mode_active()) {
                const bool fresh = shown_ != Shown::graphics;
                if (fresh) {
                    sixel_writer_.invalidate();
                    braille_writer_.invalidate();
                    shown_ = Shown::graphics;
                }
                const auto period =
                    (sixel_ ? sixel_picture_period : braille_picture_period) * (remote_ ? remote_period_factor : 1);
                const auto now = SteadyClock::now();
                if (fresh || now - last_picture_ >= period) {
                    presented = sixel_ ? sixel_writer_.write(screen(), out_) : braille_writer_.write(screen(), out_);
                    if (presented) {
                        last_picture_ = now;
                    }
                }
            } else {
                const bool fresh = shown_ != Shown::text;
                if (fresh) {
                    text_writer_.invalidate();
                    shown_ = Shown::text;
                }
                held = !fresh && flash_limiter_.holds(screen(), now_ms);
                if (!held) {
                    presented = text_writer_.write(screen(), out_);
                    flash_limiter_.presented(screen(), now_ms);
                }
            }
            if (!out_.empty() && !write_out(out_)) {
                terminal_lost();
            }
        }
        pacer_.end_frame(gate, parked, presented, held);
    }

    TerminalHost& host_;
    TerminalMode& mode_;
    HeldStandardError& held_;
    SignalDescriptor& signals_;
    const int wake_descriptor_;
    const bool sixel_wanted_;
    const bool remote_;
    TerminalKeyDecoder decoder_;
    KeyTranslator translator_;
    FlashLimiter flash_limiter_;
    PresentationPacer pacer_;
    SteadyPacingClock clock_;
    std::optional<SteadyClock::time_point> escape_deadline_;
    TerminalSize size_;
    TextScreenWriter text_writer_;
    BrailleWriter braille_writer_;
    SixelWriter sixel_writer_;
    bool sixel_ = false;
    Shown shown_ = Shown::nothing;
    SteadyClock::time_point last_picture_{};
    bool terminal_gone_ = false;
    std::string out_;
};

// Asks the terminal for its primary device attributes and waits a short while for the
// answer; keys typed meanwhile are kept for the program. True when it says sixel.
bool terminal_has_sixel(Machine& machine) {
    if (!write_out("\x1b[c")) {
        return false;
    }
    std::optional<bool> answer;
    KeyTranslator translator;
    TerminalKeyDecoder decoder([&](const TerminalInput& input) {
        if (input.kind == TerminalInput::Kind::device_attributes) {
            answer =
                std::find(input.attributes.begin(), input.attributes.end(), sixel_attribute) != input.attributes.end();
            return;
        }
        const KeyTranslator::PressResult result = translator.press(input.down);
        if (result.action == KeyTranslator::Action::stroke) {
            machine.deliver_key(result.stroke, result.origin);
        }
        for (const KeyStroke stroke : translator.text(input.text)) {
            machine.deliver_key(stroke, translator.text_origin());
        }
    });
    const auto deadline = SteadyClock::now() + attributes_answer_bound;
    while (!answer && !machine.quit_requested()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
        if (left <= 0) {
            break;
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, static_cast<int>(left)) <= 0) {
            continue;
        }
        char buffer[256];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        decoder.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    }
    decoder.flush_pending();
    return answer.value_or(false);
}

int refuse(const std::string& reason) {
    write_standard_error_line("quorvale: cannot run in the terminal: " + reason);
    return not_a_terminal_status;
}

std::string in_words(const std::exception& failure) {
    if (dynamic_cast<const std::bad_alloc*>(&failure) != nullptr) {
        return "out of memory";
    }
    return failure.what();
}

int run_in_terminal(Machine& machine, void (*program)(), const DesktopOptions& options, SignalDescriptor& signals,
                    std::optional<WavWriter> recording) {
    // Over SSH the sound would play on the far machine, where nobody hears it.
    const std::string silent_reason =
        environment_set("SSH_CONNECTION") ? "a remote session (SSH_CONNECTION is set) plays no sound here" : "";
    SpeakerOutput speaker(machine, std::move(recording), silent_reason);
    if (!speaker.recording_failure().empty()) {
        speaker.stop();
        write_standard_error_line("quorvale: cannot write the audio recording " +
                                  printable_text(*options.record_audio_path) + ": " + speaker.recording_failure());
        return 1;
    }
    std::string error;
    if (!speaker.start(error)) {
        speaker.stop();
        write_standard_error_line("quorvale: cannot write the audio recording " +
                                  printable_text(*options.record_audio_path) + ": " + error);
        return 1;
    }
    TerminalMode mode;
    if (!mode.enter(error)) {
        speaker.stop();
        return refuse("cannot set the terminal's mode: " + error);
    }
    const bool sixel = options.sixel || terminal_has_sixel(machine);
    HeldStandardError held;
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        mode.leave();
        speaker.stop();
        return refuse(std::string("cannot make a pipe: ") + std::strerror(errno));
    }
    TerminalHost host(machine, speaker);
    std::atomic<bool> finished{false};
    int exit_status = 1;
    bool program_ended = true;
    try {
        std::thread program_thread([&] {
            try {
                exit_status = host.run(program);
            } catch (const std::exception& failure) {
                write_standard_error_line("quorvale: internal failure: " + in_words(failure));
                exit_status = 1;
            }
            finished.store(true, std::memory_order_release);
            const char wake_byte = 1;
            static_cast<void>(write(wake[1], &wake_byte, 1));
        });
        {
            TerminalLoop loop(host, mode, held, signals, wake[0], options, sixel);
            program_ended = loop.run(finished);
        }
        if (!program_ended) {
            mode.leave();
            held.release();
            write_standard_error_line("quorvale: the program did not stop when asked to; ending it");
            std::_Exit(1);
        }
        program_thread.join();
    } catch (const std::exception& failure) {
        machine.request_quit();
        mode.leave();
        held.release();
        write_standard_error_line("quorvale: the terminal failed: " + in_words(failure));
        std::_Exit(1);
    }
    speaker.stop();
    mode.leave();
    held.release();
    close(wake[0]);
    close(wake[1]);
    return exit_status;
}

}  // namespace

int run_terminal_program(Machine& machine, void (*program)(), const DesktopOptions& options) {
    const MachineBinding binding(machine);
    machine.fix_pass_seed(options.seed);
    if (isatty(STDIN_FILENO) != 1) {
        return refuse("standard input is not a terminal");
    }
    if (isatty(STDOUT_FILENO) != 1) {
        // A closed standard output is /dev/null by now (prepare_standard_streams).
        return refuse("standard output is not a terminal");
    }
    const char* term = std::getenv("TERM");
    if (term != nullptr && std::strcmp(term, "dumb") == 0) {
        return refuse("TERM=dumb cannot place the cursor or show colours");
    }
    // A write to a terminal that hung up fails with EIO, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    // Before any other thread starts: they all inherit the mask.
    SignalDescriptor signals;
    if (signals.descriptor() < 0) {
        return refuse(std::string("cannot read signals: ") + std::strerror(errno));
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGXFSZ, &ignore, nullptr);
    std::optional<WavWriter> recording;
    if (options.record_audio_path) {
        std::string error;
        const auto keep_waiting = [&machine, &signals] {
            if (const int signal_number = signals.next();
                signal_number == SIGINT || signal_number == SIGTERM || signal_number == SIGHUP) {
                machine.request_quit();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            return !machine.quit_requested();
        };
        recording = WavWriter::create(*options.record_audio_path, error, keep_waiting);
        if (!recording) {
            if (machine.quit_requested()) {
                return 0;
            }
            write_standard_error_line("quorvale: cannot write the audio recording " +
                                      printable_text(*options.record_audio_path) + ": " + error);
            return 1;
        }
    }
    return run_in_terminal(machine, program, options, signals, std::move(recording));
}

}  // namespace quorvale
