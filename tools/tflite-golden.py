#!/usr/bin/python3
# Runs a TensorFlow Lite model with Arm NN's reference backend (Debian's python3-pyarmnn), so that our
# own reader can be checked against a runtime that reads the file itself. Usage:
#   tflite-golden.py <model.tflite> <request.json> <answer.json>
# request.json: {"inputs": [{"file": "x.f32"}, ...]}: each file holds one batch of the model's input,
# little-endian 32-bit floats in the model's own layout. The answer lists, per input, the first output's
# values.
#
# Arm NN of this age has no ABS. The graphs here use it only in a spelled-out PReLU,
# relu(x) + c·(x − |x|); since x − |x| = 2·(x − relu(x)) exactly, the copy Arm NN reads has each ABS
# turned into a RELU and each such c doubled (exact in floating point).
import json
import os
import struct
import sys
import tempfile

import numpy as np
import pyarmnn as ann

ABS, RELU, SUB, MUL = 101, 19, 41, 18


class Flat:
    """Just enough of a FlatBuffer reader to find the operators to rewrite."""

    def __init__(self, data):
        self.b = data

    def u32(self, o):
        return struct.unpack_from('<I', self.b, o)[0]

    def field(self, table, i):
        vtable = table - struct.unpack_from('<i', self.b, table)[0]
        size = struct.unpack_from('<H', self.b, vtable)[0]
        if 4 + 2 * i >= size:
            return None
        at = struct.unpack_from('<H', self.b, vtable + 4 + 2 * i)[0]
        return table + at if at else None

    def ref(self, o):
        return o + self.u32(o)

    def vector(self, table, i):
        o = self.field(table, i)
        if o is None:
            return 0, 0
        v = self.ref(o)
        return v + 4, self.u32(v)

    def tables(self, table, i):
        start, n = self.vector(table, i)
        return [self.ref(start + 4 * k) for k in range(n)]

    def ints(self, table, i):
        start, n = self.vector(table, i)
        return list(struct.unpack_from('<%di' % n, self.b, start))


def rewritten(data):
    f = Flat(bytearray(data))
    root = f.ref(0)
    codes = []
    for oc in f.tables(root, 1):
        old, new = f.field(oc, 0), f.field(oc, 3)
        code = struct.unpack_from('<i', f.b, new)[0] if new else 0
        if code == 0 and old:
            code = f.b[old]
        codes.append((code, old, new))
    buffers = f.tables(root, 4)
    graph = f.tables(root, 2)[0]
    tensors = f.tables(graph, 0)
    ops = f.tables(graph, 3)

    def code_of(op):
        at = f.field(op, 0)
        return codes[f.u32(at) if at else 0][0]

    producer = {}
    for op in ops:
        for t in f.ints(op, 2):
            producer[t] = op
    abs_outputs = {f.ints(op, 2)[0] for op in ops if code_of(op) == ABS}
    if not abs_outputs:
        return bytes(f.b)
    for op in ops:
        if code_of(op) != MUL:
            continue
        a, b = f.ints(op, 1)
        for constant, other in ((a, b), (b, a)):
            sub = producer.get(other)
            if sub is None or code_of(sub) != SUB or f.ints(sub, 1)[1] not in abs_outputs:
                continue
            buffer_at = f.field(tensors[constant], 2)
            start, n = f.vector(buffers[f.u32(buffer_at)], 0)
            values = np.frombuffer(bytes(f.b[start:start + n]), dtype='<f4') * np.float32(2)
            f.b[start:start + n] = values.astype('<f4').tobytes()
    for code, old, new in codes:
        if code == ABS:
            if old:
                f.b[old] = RELU
            if new:
                struct.pack_into('<i', f.b, new, RELU)
    return bytes(f.b)


def main():
    if len(sys.argv) != 4:
        print('usage: tflite-golden.py <model.tflite> <request.json> <answer.json>', file=sys.stderr)
        return 2
    model, request_file, answer_file = sys.argv[1:]
    with open(model, 'rb') as m:
        data = rewritten(m.read())
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, 'model.tflite')
        with open(path, 'wb') as out:
            out.write(data)
        parser = ann.ITfLiteParser()
        network = parser.CreateNetworkFromBinaryFile(path)
    input_name = parser.GetSubgraphInputTensorNames(0)[0]
    output_name = parser.GetSubgraphOutputTensorNames(0)[0]
    input_binding = parser.GetNetworkInputBindingInfo(0, input_name)
    output_binding = parser.GetNetworkOutputBindingInfo(0, output_name)
    runtime = ann.IRuntime(ann.CreationOptions())
    optimized, _ = ann.Optimize(network, [ann.BackendId('CpuRef')], runtime.GetDeviceSpec(), ann.OptimizerOptions())
    network_id, _ = runtime.LoadNetwork(optimized)
    with open(request_file) as r:
        request = json.load(r)
    answer = []
    for item in request['inputs']:
        with open(os.path.join(os.path.dirname(request_file), item['file']), 'rb') as i:
            values = np.frombuffer(i.read(), dtype='<f4')
        inputs = ann.make_input_tensors([input_binding], [values])
        outputs = ann.make_output_tensors([output_binding])
        runtime.EnqueueWorkload(network_id, inputs, outputs)
        result = ann.workload_tensors_to_ndarray(outputs)[0]
        answer.append([float(v) for v in result.reshape(-1)])
    with open(answer_file, 'w') as a:
        json.dump(answer, a)
    return 0


if __name__ == '__main__':
    sys.exit(main())
