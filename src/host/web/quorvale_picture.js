// The picture: the canvas holds one pixel per device pixel of its box, so the picture is as
// sharp as the screen allows on every pixel density; the desktop's compositor
// (web_picture.cpp) lays the 4:3 picture into it, black around, sharply scaled, and says
// which areas changed. Only those are drawn, and only at an animation frame that something
// asked for: a change of the screen, of the canvas's size, a blink, or a held frame's time.
// A screen that stands still costs nothing.
(function (page, shared) {
  'use strict';

  const screen = shared.screen;
  const screenContext = screen.getContext('2d', { alpha: false });

  // Beyond this size a side the canvas's pixels are stretched by the browser, which bounds
  // the memory a huge display takes.
  const largest_canvas_side = 4096;
  const held_frame_margin_ms = 1;
  const compose_result = { nothing: 0, changed: 1, held: -1 };
  const reducedMotion = window.matchMedia ? window.matchMedia('(prefers-reduced-motion: reduce)') : null;
  // The canvas's box as last observed: its CSS size, and its exact device-pixel size where
  // the browser tells it (0 where not).
  let boxCssWidth = 0;
  let boxCssHeight = 0;
  let boxDeviceWidth = 0;
  let boxDeviceHeight = 0;
  let frameRequested = false;
  let imageData = null;
  let blinkTimer = null;
  let heldTimer = null;
  let framesDrawn = 0;

  function requestFrame() {
    if (!frameRequested) {
      frameRequested = true;
      requestAnimationFrame(drawFrame);
    }
  }

  // The canvas's size in device pixels: its box's CSS size at the pixel ratio of this
  // moment, so that a change of the ratio alone counts at once. The exact device-pixel box is
  // taken where it agrees with that product (it differs by the rounding of the box's
  // position); an emulated pixel ratio (developer tools) leaves it at the CSS size, and the
  // product holds.
  function canvasSize() {
    const ratio = window.devicePixelRatio || 1;
    const cssWidth = boxCssWidth > 0 ? boxCssWidth : screen.clientWidth;
    const cssHeight = boxCssHeight > 0 ? boxCssHeight : screen.clientHeight;
    let width = Math.round(cssWidth * ratio);
    let height = Math.round(cssHeight * ratio);
    if (boxDeviceWidth > 0 && Math.abs(boxDeviceWidth - width) <= 1 && Math.abs(boxDeviceHeight - height) <= 1) {
      width = boxDeviceWidth;
      height = boxDeviceHeight;
    }
    const shrink = Math.min(1, largest_canvas_side / Math.max(width, height, 1));
    return [Math.max(1, Math.floor(width * shrink)), Math.max(1, Math.floor(height * shrink))];
  }

  // What the picture follows (the media query's change event comes at the next rendering
  // step, after its `matches` has already turned).
  let reducedMotionApplied = false;
  function applyReducedMotion() {
    if (shared.runtimeReady) {
      reducedMotionApplied = reducedMotion !== null && reducedMotion.matches;
      _web_set_reduced_motion(reducedMotionApplied ? 1 : 0);
    }
  }
  if (reducedMotion !== null) {
    reducedMotion.addEventListener('change', () => {
      applyReducedMotion();
      lookAtScreen();
    });
  }

  // Composes what changed; asks for a frame to draw it, or for a look again when the
  // change must wait (calm flashing) or something blinks.
  function compose() {
    const [width, height] = canvasSize();
    const result = _web_compose(width, height);
    clearTimeout(heldTimer);
    heldTimer = null;
    if (result === compose_result.held) {
      heldTimer = setTimeout(lookAtScreen, _web_flash_release_wait_ms() + held_frame_margin_ms);
    }
    clearTimeout(blinkTimer);
    blinkTimer = null;
    const blink = _web_blink_wait_ms();
    if (blink >= 0) {
      blinkTimer = setTimeout(lookAtScreen, blink + held_frame_margin_ms);
    }
    return result;
  }

  // Looks at the screen after the program ran. A text screen is composed at once (a
  // comparison of its cells when nothing changed), so no frame is asked for when nothing
  // did; the orbit's graphics change with nearly every turn and are composed at the frame.
  function lookAtScreen() {
    if (!shared.runtimeReady || page.state === 'failed') {
      return;
    }
    if (_web_graphics_shown() || compose() === compose_result.changed) {
      requestFrame();
    }
    shared.noteScreenText();
  }

  function drawFrame() {
    frameRequested = false;
    if (!shared.runtimeReady || page.state === 'failed') {
      return;
    }
    watchPixelRatio();
    const [width, height] = canvasSize();
    if (screen.width !== width || screen.height !== height) {
      // Setting the size clears the canvas: the next compose draws everything.
      screen.width = width;
      screen.height = height;
      _web_invalidate_picture();
    }
    compose();
    const areas = _web_take_changed_areas() >> 2;
    const count = HEAP32[areas];
    if (count > 0) {
      const outputWidth = _web_output_width();
      const outputHeight = _web_output_height();
      const pixels = _web_output_pixels();
      // The ImageData is a view of the composed pixels in the module's memory: drawing an
      // area copies only that area. A memory that grew leaves a view of nothing behind.
      if (imageData === null || imageData.data.buffer !== HEAPU8.buffer || imageData.data.byteOffset !== pixels
          || imageData.width !== outputWidth || imageData.height !== outputHeight) {
        imageData = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, outputWidth * outputHeight * 4),
                                  outputWidth, outputHeight);
      }
      for (let index = 0; index < count; ++index) {
        const [x, y, w, h] = HEAP32.subarray(areas + 1 + index * 4, areas + 5 + index * 4);
        screenContext.putImageData(imageData, 0, 0, x, y, w, h);
      }
      framesDrawn += 1;
      if (page.firstFrameAt === null) {
        page.firstFrameAt = performance.now();
      }
      shared.noteScreenText();
      if (page.onFrame !== null) {
        page.onFrame();
      }
      // A text screen's pass is on the canvas: the program runs its next one. A pass that
      // changed nothing is not let go by a frame; a key or its wait's bound lets it go.
      shared.wakeForFrame();
    }
  }

  // The canvas's box in device pixels, as the page's layout gives it.
  if (typeof ResizeObserver === 'function') {
    const observer = new ResizeObserver((entries) => {
      const entry = entries[entries.length - 1];
      boxCssWidth = entry.contentRect.width;
      boxCssHeight = entry.contentRect.height;
      const exact = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
      boxDeviceWidth = exact ? exact.inlineSize : 0;
      boxDeviceHeight = exact ? exact.blockSize : 0;
      requestFrame();
    });
    // Observing the device-pixel box sees a change of the pixel ratio alone (a zoom, a move
    // to another screen) too.
    try {
      observer.observe(screen, { box: 'device-pixel-content-box' });
    } catch (error) {
      observer.observe(screen);
    }
  }
  // A resize, and a change of the pixel ratio alone (zoom, another screen) that no box
  // observer saw: the next frame sizes the canvas anew. The ratio watched is read again at
  // that frame, when the browser has surely taken the new one.
  window.addEventListener('resize', () => {
    if (typeof ResizeObserver !== 'function') {
      boxCssWidth = 0;
      boxCssHeight = 0;
    }
    requestFrame();
  });
  let watchedRatio = null;
  function watchPixelRatio() {
    const ratio = window.devicePixelRatio || 1;
    if (!window.matchMedia || ratio === watchedRatio) {
      return;
    }
    watchedRatio = ratio;
    window.matchMedia('(resolution: ' + ratio + 'dppx)').addEventListener('change', () => {
      watchedRatio = null;
      boxDeviceWidth = 0;
      boxDeviceHeight = 0;
      requestFrame();
    }, { once: true });
  }
  watchPixelRatio();
  screen.addEventListener('contextrestored', () => {
    if (shared.runtimeReady) {
      _web_invalidate_picture();
      requestFrame();
    }
  });

  // The screen's own picture as last composed, for tests: {width, height, data (RGBA)}.
  page.picture = function () {
    if (!shared.runtimeReady) {
      return { width: 0, height: 0, data: new Uint8ClampedArray(0) };
    }
    const width = _web_picture_width();
    const height = _web_picture_height();
    const pixels = _web_picture_pixels();
    return { width, height, data: new Uint8ClampedArray(HEAPU8.slice(pixels, pixels + width * height * 4).buffer) };
  };

  shared.requestFrame = requestFrame;
  shared.lookAtScreen = lookAtScreen;
  shared.applyReducedMotion = applyReducedMotion;
  shared.framesDrawn = () => framesDrawn;
  shared.reducedMotionApplied = () => reducedMotionApplied;
})(quorvalePage, quorvalePageShared);
