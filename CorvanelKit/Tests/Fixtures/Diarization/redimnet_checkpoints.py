"""A tiny ReDimNet2 checkpoint as torch.save writes the published ones ({"model_config", "state_dict"}), the
model folder scripts/convert-redimnet makes of it (the reference for the converter in C++), and checkpoints
that must be refused: pickles that name code, an opcode no checkpoint has, a cut archive, a short storage.
Usage: redimnet_checkpoints.py <output folder>"""
import collections
import io
import os
import pickle
import subprocess
import sys
import zipfile

import numpy as np
import torch

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import redimnet_reference as ref  # noqa: E402

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = np.random.default_rng(105)

# As the published files hold it: tuples, no "architecture" (the converter tells it from the strides).
config = {
    "F": 72, "C": 2, "block_1d_type": "conv+att", "block_2d_type": "basic_resnet",
    "stages_setup": [((2, 2), 1, 2, ((3, 3),), 4), ((1, 2), 2, 1, ((3, 3),), 4), ((2, 1), 1, 1, ((3, 3),), None)],
    "out_channels": 32, "embed_dim": 24, "global_context_att": True, "emb_bn": True, "compress_tconvs": True,
    "pooling_func": "ASTP", "feat_type": "pt", "hop_length": 160, "spec_norm": "mn", "tf_optimized_arch": False,
}
plain = dict(config, architecture="ReDimNet2", stages_setup=[
    [[2, 2], 1, 2, [[3, 3]], 4], [[1, 2], 2, 1, [[3, 3]], 4], [[2, 1], 1, 1, [[3, 3]], None]])
weights = ref.random_weights(plain, rng, 1)
state = collections.OrderedDict()
for name, value in weights.items():
    value = np.asarray(value)
    state[name] = torch.from_numpy(value.copy() if value.dtype == np.int64 else value.astype(np.float32))
# A view into a larger storage and a transposed one: the reader must follow offsets and strides.
base = torch.from_numpy(rng.standard_normal((6, 5)).astype(np.float32))
state["spec.torchfbank.1.mel_scale.fb"] = base.t()
state["spec.window"] = base[2]
state["backbone.num_batches_tracked"] = torch.tensor(7, dtype=torch.int64)
torch.save({"model_config": config, "state_dict": state}, os.path.join(out, "tiny.pt"))

convert = os.path.join(here, "..", "..", "..", "..", "scripts", "convert-redimnet")
subprocess.run([sys.executable, "-B", convert, os.path.join(out, "tiny.pt"), os.path.join(out, "reference")],
               check=True, stdout=subprocess.DEVNULL)


def archive(path, pickled, storages=None, folder="archive"):
    with zipfile.ZipFile(path, "w") as z:
        z.writestr(folder + "/data.pkl", pickled)
        for key, data in (storages or {}).items():
            z.writestr(folder + "/data/" + key, data)
        z.writestr(folder + "/version", "3\n")


class Calls:
    def __init__(self, function, argument):
        self.function, self.argument = function, argument

    def __reduce__(self):
        return (self.function, (self.argument,))


archive(os.path.join(out, "os-system.pt"), pickle.dumps({"model_config": Calls(os.system, "true")}, protocol=2))
# Protocol 4, as newer writers use it: protocol 2 would spell the module "__builtin__".
archive(os.path.join(out, "builtins-eval.pt"), pickle.dumps({"state_dict": Calls(eval, "1")}, protocol=4))
# INST, the old way of calling a class, which torch.save never writes.
archive(os.path.join(out, "unknown-opcode.pt"), b"\x80\x02(ios\nsystem\nX\x04\x00\x00\x00true" b"o.")
whole = open(os.path.join(out, "tiny.pt"), "rb").read()
open(os.path.join(out, "truncated.pt"), "wb").write(whole[: len(whole) // 2])
# One storage cut to fewer bytes than its tensor needs.
with zipfile.ZipFile(os.path.join(out, "tiny.pt")) as z:
    entries = {n: z.read(n) for n in z.namelist()}
with zipfile.ZipFile(os.path.join(out, "short-storage.pt"), "w") as z:
    for name, data in entries.items():
        z.writestr(name, data[: len(data) // 2] if name.endswith("/data/0") else data)


# A zip bomb: a valid pickle beside a storage of zeros that inflates to more than a checkpoint may hold
# (264 MiB from a few hundred kilobytes), written in pieces so that making it costs no memory.
def bomb(path, inflated):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("archive/data.pkl", pickle.dumps({"state_dict": {}}, protocol=2))
        piece = bytes(1 << 20)
        with z.open("archive/data/0", "w", force_zip64=True) as storage:
            for _ in range(inflated >> 20):
                storage.write(piece)


bomb(os.path.join(out, "bomb.pt"), 264 << 20)
