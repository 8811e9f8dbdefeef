// The Web Audio output: the speaker's AudioWorklet processor, and an AudioContext opened to
// run it (quorvale_sound.js decides when, and what it plays).

// The AudioWorklet processor, loaded from this function's text: it plays the blocks the
// page renders, in order, and reports every few render quanta how many samples it has
// played, which is the audio clock the page renders by. When no block is waiting it plays
// silence and counts nothing, so a late page delays the sound without losing any of it.
function quorvaleSpeakerWorklet() {
  const report_every_quanta = 4;
  class QuorvaleSpeaker extends AudioWorkletProcessor {
    constructor() {
      super();
      this.blocks = [];
      this.offset = 0;
      this.played = 0;
      this.starved = 0;
      this.quanta = 0;
      this.port.onmessage = (event) => this.blocks.push(event.data);
    }
    process(inputs, outputs) {
      const out = outputs[0][0];
      let filled = 0;
      while (filled < out.length && this.blocks.length > 0) {
        const head = this.blocks[0];
        const count = Math.min(out.length - filled, head.length - this.offset);
        out.set(head.subarray(this.offset, this.offset + count), filled);
        filled += count;
        this.offset += count;
        if (this.offset === head.length) {
          this.blocks.shift();
          this.offset = 0;
        }
      }
      if (filled < out.length) {
        out.fill(0, filled);
        this.starved += out.length - filled;
      }
      this.played += filled;
      if (++this.quanta % report_every_quanta === 0) {
        this.port.postMessage({ played: this.played, starved: this.starved, sample: currentFrame + out.length });
      }
      return true;
    }
  }
  registerProcessor('quorvale-speaker', QuorvaleSpeaker);
}

(function (shared) {
  'use strict';

  // Opens a running AudioContext with the speaker's worklet; fails with a reason when the
  // browser has none, refuses one, or does not let it run within the limit. Must be called
  // from a gesture's event: browsers let an AudioContext run only after one. One that does
  // not run though the gesture was there (the browser says so) has no output to run on, as
  // Firefox without an audio device: another click anywhere would not help.
  function openAudio() {
    const activated = Boolean(navigator.userActivation && navigator.userActivation.isActive);
    return new Promise((resolve, reject) => {
      const AudioContextType = window.AudioContext || window.webkitAudioContext;
      if (typeof AudioContextType !== 'function' || typeof AudioWorkletNode !== 'function') {
        reject({ kind: 'unsupported', reason: 'this browser has no Web Audio with AudioWorklet' });
        return;
      }
      let context;
      try {
        context = new AudioContextType({ latencyHint: 'interactive' });
      } catch (error) {
        reject({ kind: 'no-output', reason: 'no audio output: ' + error.message });
        return;
      }
      context.resume().catch(() => {});
      let node = null;
      let settled = false;
      const settle = (failure) => {
        settled = true;
        clearTimeout(limit);
        context.removeEventListener('statechange', check);
        if (failure) {
          context.close().catch(() => {});
          reject(failure);
        } else {
          resolve({ context, node });
        }
      };
      const check = () => {
        if (!settled && node !== null && context.state === 'running') {
          settle(null);
        }
      };
      const limit = setTimeout(() => {
        if (!settled) {
          settle(activated ? { kind: 'no-output', reason: 'the audio output did not start, though asked at a gesture' }
                           : { kind: 'blocked', reason: 'the audio output did not start' });
        }
      }, shared.audio_start_limit_ms);
      context.addEventListener('statechange', check);
      const source = '(' + quorvaleSpeakerWorklet.toString() + ')();';
      const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
      context.audioWorklet.addModule(url).then(() => {
        URL.revokeObjectURL(url);
        if (settled) {
          return;
        }
        node = new AudioWorkletNode(context, 'quorvale-speaker',
                                    { numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1] });
        node.connect(context.destination);
        check();
      }).catch((error) => {
        if (!settled) {
          settle({ kind: 'worklet', reason: 'the audio worklet could not be loaded: ' + error.message });
        }
      });
    });
  }

  shared.openAudio = openAudio;
})(quorvalePageShared);
