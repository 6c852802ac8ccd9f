# Writes ten minutes (or the seconds given) of speech as 16 kHz mono 16-bit WAV: the librivox recordings of
# pocketsphinx-testdata and sentences spoken by espeak-ng, in turns, each followed by a second of silence.
#
#     make_speech.py OUT.wav [seconds]
import glob, subprocess, sys, tempfile, wave

import numpy as np
from scipy.signal import resample_poly

out, seconds = sys.argv[1], float(sys.argv[2]) if len(sys.argv) > 2 else 600.0
sentences = [
    "The weather is good today. We will go home now.",
    "Thank you for joining the meeting. Let us talk about the budget for next year.",
    "We will start with the sales numbers and then look at the plan.",
    "Good morning everyone. The project is on time and the team is ready.",
]

def read(path):
    with wave.open(path) as w:
        samples = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16).astype(np.float64)
        rate = w.getframerate()
    if rate != 16000:
        samples = resample_poly(samples, 16000, rate)
    return np.clip(samples, -32768, 32767).astype(np.int16)

clips = [read(p) for p in sorted(glob.glob("/usr/share/pocketsphinx/test/data/librivox/*.wav"))]
with tempfile.TemporaryDirectory() as folder:
    for i, sentence in enumerate(sentences):
        path = f"{folder}/{i}.wav"
        subprocess.run(["espeak-ng", "-v", "en-us", "-s", "130", "-w", path, sentence], check=True)
        clips.append(read(path))

silence = np.zeros(16000, dtype=np.int16)
parts, total, i = [], 0, 0
while total < seconds * 16000:
    clip = clips[i % len(clips)]
    parts += [clip, silence]
    total += len(clip) + len(silence)
    i += 1
audio = np.concatenate(parts)[: int(seconds * 16000)]
with wave.open(out, "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(16000)
    w.writeframes(audio.tobytes())
