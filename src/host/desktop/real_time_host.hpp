#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/host_contract.hpp"
#include "host/desktop/presentation_gate.hpp"
#include "host/desktop/presentation_pacer.hpp"
#include "host/desktop/speaker_recording.hpp"
#include "host/desktop/steady_clock_host.hpp"

namespace quorvale {

// The model host: what a host that runs the program in real time does, for a new host to
// start from (the SDL host and the terminal host are built on it). It lives in the desktop's
// room because everything it holds is the desktop's: the steady clock, the silent timer's
// thread, the recording's file, the POSIX signals. It is the machine's Host,
// on the steady clock, and it holds the duties every such host has in common. A host fills
// the rest of the checklist below with one call a duty before run(); run() refuses a host
// that leaves out a required duty, with one line on standard error and status 1, instead of
// hanging where the duty's absence would first show (a tone player nobody drives leaves the
// program waiting for its chime for ever).
//
// The checklist (required unless marked optional):
// - clock: the steady clock in tone units, and the time of day at the start. Given.
// - final report: a run-time error's report held on screen until a key press (F1 too)
//   or a quit. Given (hold_final_report).
// - tones: the tone player run once per tone unit, ringing the doorbell, by an audio
//   device's callback the host owns (tones_driven_by_host, with what keeps its clock awake),
//   or by the silent tone timer the model host owns (drive_tones_silently, a recording
//   optional).
// - keys: key strokes handed to Machine::deliver_key from a thread of the host's
//   (keys_delivered_by_host); host/common's KeyTranslator turns key events into strokes.
// - idle polls: an idle key poll in a text screen waits for the next presented picture
//   (pictures_presented_through_gate: the presenting thread calls presentation_gate()
//   .presented() after each picture), or for a period of the clock in a host that shows no
//   picture (idle_polls_paced_by_clock); never a spin.
// - quit on signals: SIGINT, SIGTERM and SIGHUP ask the machine to quit, with status 0
//   (quit_on_signals), or the host reads them itself (signals_handled_by_host: a terminal
//   puts itself back first).
// - optional: calm flashing (host/common's FlashLimiter, asked before each picture), full
//   screen, capture, a recording of the speaker.
//
// The call order, from the host's side: make the machine and bind it (MachineBinding);
// make the host and fill its duties; start the threads that present pictures and deliver
// keys (an audio device may already play); run(program) on the program thread, which
// starts the silent timer, runs the machine (Machine::run) and stops the timer; then stop
// the host's threads and let the machine go. A host that presents pictures runs its
// presenting thread's loop with present_until_finished.

// A host's presenting thread, as RealTimeHost::present_until_finished runs it.
class PresentingThread {
public:
    // Waits up to `longest` for the host's events (keys, the window's changes, signals),
    // handles those that came, and says whether any did.
    virtual bool wait_for_events(std::chrono::nanoseconds longest) = 0;
    // Presents a frame: the pacer's begin_frame, the host's picture, the pacer's end_frame.
    virtual void present_frame() = 0;

protected:
    ~PresentingThread() = default;
};

class RealTimeHost : public SteadyClockHost {
public:
    // How long a wait on the program thread may sleep before it looks again; everything it
    // waits for rings the doorbell, so this only bounds the cost of a missed ring.
    static constexpr auto longest_program_wait = std::chrono::milliseconds(250);
    // A program parked until the next presented picture goes on after this long even if
    // none came.
    static constexpr auto longest_presentation_wait = std::chrono::milliseconds(100);

    explicit RealTimeHost(Machine& machine);
    ~RealTimeHost() override;
    RealTimeHost(const RealTimeHost&) = delete;
    RealTimeHost& operator=(const RealTimeHost&) = delete;

    // --- The duties a host fills before run() -----------------------------------------
    // Tones: the host's own audio output drives the player; `keep_time` is called before
    // every wait for time (an output asleep while the player is stopped wakes there).
    void tones_driven_by_host(std::function<void()> keep_time);
    // Tones: the model host's silent tone timer drives the player from run() on, timing the
    // tones without sound; with a `recording` (which outlives the host), begun at its rate,
    // it also renders the samples the speaker would have played into it.
    void drive_tones_silently(SpeakerRecording* recording = nullptr);
    void keys_delivered_by_host();
    void pictures_presented_through_gate();
    void idle_polls_paced_by_clock(std::chrono::nanoseconds period);
    // Installs handlers that ask the bound machine to quit (platform/termination_signals).
    void quit_on_signals();
    void signals_handled_by_host();

    // The required duties not yet filled, by name ("tones", "keys", "idle polls", "quit on
    // signals"); empty when the host may run.
    std::vector<std::string> missing_duties() const;

    // Program thread: runs `program` on the machine (Machine::run) with the silent timer
    // going if it drives the tones; returns the exit status. A host with a required duty
    // missing is refused: one line on standard error, status 1, and the program never runs.
    int run(void (*program)());

    // --- The machine's Host ---------------------------------------------------------
    void key_poll(bool idle) override;
    bool has_graphics_display() override { return true; }
    // The report stays until the user presses a key after it appeared (F1 included, which
    // the key queue never sees) or a quit is asked for.
    void hold_final_report() override { wait_for_key_press(); }

    Machine& machine() { return machine_; }
    PresentationGate& presentation_gate() { return presentation_gate_; }
    // Tone units the silent timer has driven (0 when the host drives the tones).
    std::uint64_t silent_units_driven() const;

    // --- The presenting thread ------------------------------------------------------
    // A program asked to quit unwinds at its next check point or wait; if it has not ended
    // after this long, something is wrong, and the host ends the process without it.
    static constexpr auto quit_grace = std::chrono::seconds(3);

    // The presenting thread's loop, until `finished` holds: it waits for the thread's
    // events until the next frame is due, presents a frame whenever one is due (when is
    // `pacer`'s to say, on `clock`; events bring the full rate back), and once a quit is
    // asked for gives the program quit_grace to end. False when the program did not end in
    // that time.
    bool present_until_finished(const std::atomic<bool>& finished, PresentationPacer& pacer, PacingClock& clock,
                                PresentingThread& thread);

protected:
    void before_waiting_for_time() override;

private:
    struct SilentTones;
    enum class IdlePacing { unset, presentation, clock };

    Machine& machine_;
    PresentationGate presentation_gate_;
    std::function<void()> keep_time_;
    std::unique_ptr<SilentTones> silent_tones_;
    bool tones_filled_ = false;
    bool keys_filled_ = false;
    bool signals_filled_ = false;
    IdlePacing idle_pacing_ = IdlePacing::unset;
    std::chrono::nanoseconds idle_period_{0};
};

// The signal handler the model host installs: asks the bound machine to quit.
// Async-signal-safe.
extern "C" void quit_on_termination_signal(int);

}  // namespace quorvale
