#pragma once

#include "device/host_contract.hpp"
#include "host/desktop/command_line.hpp"

namespace quorvale {

// The desktop host: SDL's window, keyboard and audio on Linux. This header is its entry
// point; the Host the device services see is SdlHost, in sdl/program_host.hpp (host/desktop's
// model real-time host with its duties filled), and the window's event loop around it is
// sdl/event_loop.
//
// What it implements:
// - picture: the screen memory composed and scaled into a resizable window each display
//   frame (host/common's ScreenCompositor, sdl/presenter), calm flashing on request;
// - keys: SDL's key and text events through host/common's KeyTranslator into
//   Machine::deliver_key; F11 and Alt+Enter toggle full screen, F12 saves a picture;
// - sound: an SDL audio device, or a silent timer, drives the tone player (sdl/
//   speaker_output), with an optional WAV copy;
// - idle waiting: the program waits on the doorbell; in a text screen its empty key polls
//   are paced by presented frames (host/desktop's PresentationGate and PresentationPacer);
// - full screen (sdl/fullscreen), capture (F12, host/desktop's screenshot), the window's icon
//   (sdl/window_icon);
// - ending: SIGINT, SIGTERM and SIGHUP, a closed window or a lost X connection ask the
//   machine to quit, with status 0.
//
// Runs `program` on `machine` (Machine::run) on a program thread, with the SDL window (on
// this, the main thread), the audio output or its silent timer, and the steady clock. The
// machine is bound (bind_machine) for the whole call. Returns the process exit status; a
// missing display is one line on standard error and status 1, and so is a recording file
// that cannot be written.
int run_sdl_program(Machine& machine, void (*program)(), const DesktopOptions& options = {});

}  // namespace quorvale
