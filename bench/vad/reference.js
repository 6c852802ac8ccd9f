// onnxruntime on one thread running the voice-activity model over the benchmark's blocks: eight chunks of
// 512 samples after the previous 64, the state carried, as the C++ side does. Prints blocks per second.
//
//     node reference.js MODEL.onnx [blocks]
'use strict';
const ort = require('onnxruntime-node');

const blockSamples = 4096, chunkSamples = 512, contextSamples = 64;

// Kept in step with benchSignal() in main.cpp.
function benchSignal(samples) {
    const out = new Float32Array(samples);
    let seed = 0x2545f491 >>> 0;
    for (let n = 0; n < samples; ++n) {
        seed ^= seed << 13; seed >>>= 0;
        seed ^= seed >>> 17;
        seed ^= seed << 5; seed >>>= 0;
        const hiss = seed / 4294967296 - 0.5;
        const t = n / 16000;
        const voiced = (t % 3.0) < 1.5;
        const tone = Math.sin(2 * Math.PI * 150 * t) + 0.5 * Math.sin(2 * Math.PI * 450 * t) +
            0.25 * Math.sin(2 * Math.PI * 1200 * t);
        out[n] = voiced ? 0.1 * tone * (0.5 - 0.5 * Math.cos(2 * Math.PI * 4 * t)) + 0.005 * hiss : 0.003 * hiss;
    }
    return out;
}

async function main() {
    const blocks = Number(process.argv[3] || 3000);
    const session = await ort.InferenceSession.create(process.argv[2], {
        intraOpNumThreads: 1, interOpNumThreads: 1, executionMode: 'sequential', graphOptimizationLevel: 'all',
    });
    const signal = benchSignal(blocks * blockSamples);
    const sr = new ort.Tensor('int64', BigInt64Array.from([16000n]), []);

    let state = new Float32Array(2 * 128);
    let context = new Float32Array(contextSamples);
    const input = new Float32Array(contextSamples + chunkSamples);
    const block = async (b) => {
        let best = 0;
        for (let c = 0; c < blockSamples; c += chunkSamples) {
            const start = b * blockSamples + c;
            input.set(context, 0);
            input.set(signal.subarray(start, start + chunkSamples), contextSamples);
            const result = await session.run({
                input: new ort.Tensor('float32', input, [1, input.length]),
                state: new ort.Tensor('float32', state, [2, 1, 128]),
                sr,
            });
            best = Math.max(best, result.output.data[0]);
            state = result.stateN.data;
            context = input.slice(input.length - contextSamples);
        }
        return best;
    };

    for (let b = 0; b < Math.min(20, blocks); ++b)
        await block(b);
    state = new Float32Array(2 * 128);
    context = new Float32Array(contextSamples);
    let sum = 0;
    const start = process.hrtime.bigint();
    for (let b = 0; b < blocks; ++b)
        sum += await block(b);
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    console.log('reference ' + (blocks / seconds).toFixed(1) + ' blocks/s (' + blocks + ' blocks, mean score ' +
        (sum / blocks).toFixed(4) + ')');
}

main().catch((error) => { console.error(error); process.exit(1); });
