// Runs the published voice-activity model under onnxruntime over the test signal and writes what it gives:
// the speech probability of every 512-sample chunk of 100 blocks of 4096 samples, with the state carried, and
// the state after the last chunk. The C++ test makes the same signal and compares its network with these.
//
//   npm install --ignore-scripts onnxruntime-node@1.20.1   (the CPU library is in the package itself)
//   node onnxruntime-reference.js MODEL.onnx > onnxruntime-blocks.txt
'use strict';
const ort = require('onnxruntime-node');

const blocks = 100, blockSamples = 4096, chunkSamples = 512, contextSamples = 64;

// The signal: stretches of voiced sound (a pulse train of drifting pitch through two resonances, its loudness
// rising and falling at a syllable rate), quiet noise and silence, from a 32-bit xorshift every engine
// computes alike. Kept in step with testSignal() in VoiceActivityNetworkTests.cpp.
function testSignal() {
    const total = blocks * blockSamples;
    const out = new Float32Array(total);
    let seed = 0x9e3779b9 >>> 0;
    const noise = () => {
        seed ^= seed << 13; seed >>>= 0;
        seed ^= seed >>> 17;
        seed ^= seed << 5; seed >>>= 0;
        return seed / 4294967296 - 0.5;
    };
    let phase = 0, r1 = [0, 0], r2 = [0, 0];
    for (let n = 0; n < total; ++n) {
        const t = n / 16000;
        const stretch = Math.floor(t / 2.4) % 3; // 0 voiced, 1 noise, 2 silence
        const hiss = noise();
        let v = 0;
        if (stretch === 0) {
            const f0 = 120 + 30 * Math.sin(2 * Math.PI * 0.7 * t);
            phase += f0 / 16000;
            let pulse = 0;
            if (phase >= 1) { phase -= 1; pulse = 1; }
            // two resonators at 700 Hz and 1200 Hz, written out so both engines round alike
            const y1 = pulse + 1.8 * Math.cos(2 * Math.PI * 700 / 16000) * 0.95 * r1[0] - 0.9025 * r1[1];
            r1 = [y1, r1[0]];
            const y2 = y1 + 1.8 * Math.cos(2 * Math.PI * 1200 / 16000) * 0.95 * r2[0] - 0.9025 * r2[1];
            r2 = [y2, r2[0]];
            const envelope = 0.5 - 0.5 * Math.cos(2 * Math.PI * 4 * t);
            v = 0.02 * y2 * envelope + 0.002 * hiss;
        } else if (stretch === 1) {
            v = 0.01 * hiss;
        }
        out[n] = v;
    }
    return out;
}

async function main() {
    const session = await ort.InferenceSession.create(process.argv[2], { intraOpNumThreads: 1 });
    const signal = testSignal();
    let state = new Float32Array(2 * 128);
    let context = new Float32Array(contextSamples);
    const sr = new ort.Tensor('int64', BigInt64Array.from([16000n]), []);
    const lines = [];
    for (let start = 0; start < signal.length; start += chunkSamples) {
        const input = new Float32Array(contextSamples + chunkSamples);
        input.set(context, 0);
        input.set(signal.subarray(start, start + chunkSamples), contextSamples);
        const result = await session.run({
            input: new ort.Tensor('float32', input, [1, input.length]),
            state: new ort.Tensor('float32', state, [2, 1, 128]),
            sr,
        });
        lines.push(result.output.data[0].toPrecision(9));
        state = Float32Array.from(result.stateN.data);
        context = input.slice(input.length - contextSamples);
    }
    console.log('# chunk probabilities (' + lines.length + '), then the final state (h then c)');
    console.log(lines.join('\n'));
    console.log(Array.from(state, (v) => v.toPrecision(9)).join('\n'));
}

main().catch((error) => { console.error(error); process.exit(1); });
