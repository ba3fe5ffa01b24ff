#!/usr/bin/env node
// Runs a TensorFlow.js graph model with the pure-JavaScript CPU backend on raw inputs, so that our own
// loader can be checked against it. Usage:
//   node tfjs-golden.js <node_modules> <model.json> <input node> <request.json> <answer.json>
// request.json: {"outputs": [node, ...], "inputs": [{"shape": [1,h,w,c], "file": "x.f32"}, ...]}
// where each file holds little-endian 32-bit floats in NHWC order. The answer lists, per input, the
// outputs as {"shape": [...], "values": [...]}.
'use strict';
const fs = require('fs');
const path = require('path');

const [nodeModules, modelJson, inputNode, requestFile, answerFile] = process.argv.slice(2);
if (!answerFile) {
  console.error('usage: tfjs-golden.js <node_modules> <model.json> <input node> <request.json> <answer.json>');
  process.exit(2);
}
const tf = require(path.join(nodeModules, '@tensorflow/tfjs'));

async function main() {
  await tf.setBackend('cpu');
  const model = JSON.parse(fs.readFileSync(modelJson, 'utf8'));
  const folder = path.dirname(modelJson);
  const specs = [];
  const buffers = [];
  for (const group of model.weightsManifest) {
    for (const p of group.paths) buffers.push(fs.readFileSync(path.join(folder, p)));
    specs.push(...group.weights);
  }
  const joined = Buffer.concat(buffers);
  const weightData = joined.buffer.slice(joined.byteOffset, joined.byteOffset + joined.byteLength);
  const graph = await tf.loadGraphModel(tf.io.fromMemory({
    modelTopology: model.modelTopology, weightSpecs: specs, weightData, format: model.format,
    generatedBy: model.generatedBy, convertedBy: model.convertedBy, signature: model.signature,
    userDefinedMetadata: model.userDefinedMetadata,
  }));
  const request = JSON.parse(fs.readFileSync(requestFile, 'utf8'));
  const answer = [];
  for (const input of request.inputs) {
    const raw = fs.readFileSync(path.resolve(path.dirname(requestFile), input.file));
    const values = new Float32Array(raw.buffer.slice(raw.byteOffset, raw.byteOffset + raw.byteLength));
    const x = tf.tensor(values, input.shape, 'float32');
    let outs = graph.execute({[inputNode]: x}, request.outputs);
    if (!Array.isArray(outs)) outs = [outs];
    answer.push(outs.map((t) => ({shape: t.shape, values: Array.from(t.dataSync())})));
    tf.dispose([x, ...outs]);
  }
  fs.writeFileSync(answerFile, JSON.stringify(answer));
}

main().catch((e) => {
  console.error(e && e.stack ? e.stack : e);
  process.exit(1);
});
