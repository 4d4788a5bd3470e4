// The page's typical road through the plug-in, calling each of its functions at least once
// through JUCE's page library, and reporting what it saw to the development server.
import { getNativeFunction } from "/juce/index.js";

const events = window.vexloEvents;
const report = { calls: {}, steps: [] };

function log(text) {
  document.getElementById("log").textContent += text + "\n";
}

function post(name, value) {
  return fetch("/report/" + name, { method: "POST", body: JSON.stringify(value) });
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function until(what, condition, timeoutMs = 20000) {
  for (const end = Date.now() + timeoutMs; Date.now() < end; await sleep(25))
    if (condition())
      return;
  throw new Error("timed out waiting for " + what);
}

/** A call of a native function; the answer is kept in the report (a recording only as its length). */
async function call(name, ...args) {
  const answer = await Promise.race([
    getNativeFunction(name)(...args),
    sleep(60000).then(() => { throw new Error(name + " never answered"); }),
  ]);
  const kept = answer && typeof answer.wavBase64 === "string"
             ? { ...answer, wavBase64: "(" + answer.wavBase64.length + " characters)" } : answer;
  (report.calls[name] = report.calls[name] || []).push({ args, answer: kept });
  log(name + " " + JSON.stringify(args) + " -> " + JSON.stringify(kept));
  return answer;
}

function decodeWav(base64) {
  const text = atob(base64);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i)
    bytes[i] = text.charCodeAt(i);

  const view = new DataView(bytes.buffer);
  const tag = (offset) => String.fromCharCode(...bytes.subarray(offset, offset + 4));
  const wav = { bytes: bytes.length, riff: tag(0), wave: tag(8) };

  for (let offset = 12; offset + 8 <= bytes.length;) {
    const id = tag(offset), size = view.getUint32(offset + 4, true), body = offset + 8;
    if (id === "fmt ") {
      wav.format = view.getUint16(body, true);
      wav.channels = view.getUint16(body + 2, true);
      wav.sampleRate = view.getUint32(body + 4, true);
      wav.bitsPerSample = view.getUint16(body + 14, true);
    } else if (id === "data") {
      wav.frames = size / 2;
      let peak = 0;
      for (let i = 0; i + 1 < size && body + i + 1 < bytes.length; i += 2)
        peak = Math.max(peak, Math.abs(view.getInt16(body + i, true)));
      wav.peak = peak / 32768;
    }
    offset = body + size + (size & 1);
  }
  return wav;
}

async function dawRequests() {
  await call("dawGetStatus");
  await call("dawGetSessionName");
  await call("dawGetTransportPosition");
  await call("dawTogglePlay");
  await call("dawSeek", 61.5);
  await call("vexlo.seekTo", 2);
  await call("vexlo.setRange", 1, 3);
  await call("vexlo.clearRange");
  await call("vexlo.toggleLoop", true);
  await call("vexlo.createMarkers", []);
  await call("vexlo.createMarkers", [
    { number: 1, startSeconds: 1, name: "Intro", comments: "from the page" },
    { number: 2, startSeconds: 5, endSeconds: 9, name: "Verse" },
    { number: 3, startSeconds: 12, name: "Chorus" },
  ]);
  await call("vexlo.listMarkers");
  await call("vexlo.clearMarkers", [1, 2]);
}

/** Export from the DAW, upload every block with its progress, clean up. */
async function exportAndUpload(settings) {
  const bounce = await call("vexlo.exportFromDaw", {
    fileType: "wav", bitDepth: 16, sampleRate: 48000, startSeconds: 0, endSeconds: settings.bounceSeconds,
    fileName: "mix", directory: settings.exportFolder, offline: true,
  });
  if (!bounce.ok)
    throw new Error("export failed: " + JSON.stringify(bounce));

  const parts = 3;
  const upload = await (await fetch("/upload/create", {
    method: "POST", body: JSON.stringify({ key: "road/mix.wav", tempPath: bounce.tempPath, parts }),
  })).json();

  const partSize = Math.ceil(bounce.size / parts);
  const etags = [];
  report.progressSeen = [];

  for (let part = 1, offset = 0; part <= parts; ++part, offset += partSize) {
    const length = Math.min(partSize, bounce.size - offset);
    const answer = await call("vexlo.uploadBlock", {
      tempPath: bounce.tempPath, offset, length, url: upload.urls[part - 1], partNumber: part,
      cumulativeBefore: offset, totalBytes: bounce.size,
    });
    if (!answer.ok)
      throw new Error("upload failed: " + JSON.stringify(answer));
    etags.push(answer.etag);

    // A transport request makes the next tick push every event again, progress included.
    await call("vexlo.getTransport");
    await until("the progress of part " + part,
                () => events.upload.some(([sent, total]) => sent === offset + length && total === bounce.size));
    report.progressSeen.push([offset + length, bounce.size]);
  }

  report.upload = await (await fetch("/upload/complete", {
    method: "POST", body: JSON.stringify({ uploadId: upload.uploadId, etags }),
  })).json();

  const pushedBefore = events.upload.length;
  await call("vexlo.cleanupTemp", bounce.tempPath);
  await call("vexlo.getTransport");
  await until("the progress reset", () => events.upload.length > pushedBefore
                                        && events.upload[events.upload.length - 1].join() === "0,0");
}

/** Set a reference track, play it, and drop it again. */
async function referenceTrack(settings) {
  await call("vexlo.prefetch", settings.trackUrl);
  await call("vexlo.prefetch", settings.nextTrackUrl, "road-next-" + Date.now());
  await call("vexlo.setTrackData", { url: settings.trackUrl, duration: 1.0, cacheKey: "road-" + Date.now() });
  await call("vexlo.setPlayMode", 1);
  await call("vexlo.setReferenceGain", 0.8);
  await until("audio state 3", () => events.audioState.some(([state]) => state === 3));
  await until("the track's own duration",
              () => events.duration.some(([seconds]) => Math.abs(seconds - settings.trackSeconds) < 0.01));
  report.transport = await call("vexlo.getTransport");
  await call("vexlo.getSessionTempo");
  await call("vexlo.setPlayMode", 0);
  await call("vexlo.unload");
}

async function recording() {
  await call("vexlo.recCancel");
  const started = await call("vexlo.recStart", { sampleRate: 96000 });
  if (!started.ok)
    throw new Error("recording did not start: " + JSON.stringify(started));
  await post("recording", { started: true });
  await sleep(1000);
  const stopped = await call("vexlo.recStop");
  report.recording = { ...decodeWav(stopped.wavBase64), base64Length: stopped.wavBase64.length };
  await call("vexlo.recCancel");
}

/** A whole minute of recording in one answer. */
async function recordingOfAMinute() {
  const started = await call("vexlo.recStart");
  if (!started.ok)
    throw new Error("recording did not start: " + JSON.stringify(started));
  await post("recording", { started: true });
  await sleep(60000);
  const stopped = await call("vexlo.recStop");
  report.recording = { ...decodeWav(stopped.wavBase64), base64Length: stopped.wavBase64.length };
  await post("minute", report);
  await post("closing", {});
}

async function run() {
  const settings = await (await fetch("/settings")).json();
  report.functions = window.__JUCE__.initialisationData.__juce__functions;

  // The first events may have been pushed before this page could take them: ask again.
  await call("vexlo.getTransport");

  if (settings.minuteOfRecording)
    return recordingOfAMinute();

  await call("vexlo.getEnv");
  await call("dawGetPluginInfo");
  await call("vexlo.setEnv", "staging");
  await call("vexlo.openExternal", "mailto:someone@example.invalid");
  await call("vexlo.setEditorBgColor", "#203040");
  await call("vexlo.resizeEditor", 700, 780);

  for (const [step, body] of [["daw", dawRequests], ["exportAndUpload", exportAndUpload],
                              ["referenceTrack", referenceTrack], ["recording", recording]]) {
    await body(settings);
    report.steps.push(step);
  }

  report.events = events;
  await post("road", report);

  // Markers the DAW takes its time over, still queued when the window closes.
  getNativeFunction("vexlo.createMarkers")(Array.from({ length: 20 }, (_, i) => ({ name: "late " + i })))
    .then((answer) => post("lateMarkers", answer));
  await post("closing", { queued: 20 });
}

run().catch((error) => {
  report.error = String(error) + "\n" + (error && error.stack);
  report.events = events;
  post("road", report);
  post("minute", report);
});
