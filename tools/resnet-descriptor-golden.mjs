#!/usr/bin/env node
// Runs the face-descriptor network of the @vladmandic/face-api package itself (its own code and weights,
// tfjs's pure-JavaScript CPU backend) on face chips, so that our graph of it can be checked. Usage:
//   node resnet-descriptor-golden.mjs <node_modules> <request.json> <answer.json>
// request.json: {"inputs": [{"file": "chip.f32"}, ...]}, each file 150 × 150 × 3 little-endian 32-bit
// floats, RGB 0–255 in row order. The answer lists one descriptor (128 numbers) per input.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire, register } from 'node:module';
import { pathToFileURL } from 'node:url';

const [nodeModules, requestFile, answerFile] = process.argv.slice(2);
if (!answerFile) {
  console.error('usage: resnet-descriptor-golden.mjs <node_modules> <request.json> <answer.json>');
  process.exit(2);
}

// The package's unbundled build imports tfjs's browser-style entry and its GPU and WebAssembly
// backends. Node is handed tfjs's own Node entry instead, and the unused backends as empty modules.
// The build is an ES module in a .js file of a package that does not say so: Node 18 (Debian 12's)
// would read it as CommonJS, so the hook names its format.
const require = createRequire(path.join(path.resolve(nodeModules), 'x.js'));
const tfMain = require.resolve('@tensorflow/tfjs');
const names = Object.keys(require(tfMain)).filter((k) => /^[A-Za-z_$][\w$]*$/.test(k) && k !== 'default');
const tfModule = `import {createRequire} from 'node:module';
const tf = createRequire(${JSON.stringify(tfMain)})(${JSON.stringify(tfMain)});
export const {${names.join(',')}} = tf;`;
const hook = `const tfModule = ${JSON.stringify(tfModule)};
export async function resolve(specifier, context, next) {
  if (specifier === '@tensorflow/tfjs/dist/index.js')
    return {url: 'data:text/javascript,' + encodeURIComponent(tfModule), shortCircuit: true};
  if (specifier.startsWith('@tensorflow/tfjs-backend-')) return {url: 'data:text/javascript,', shortCircuit: true};
  return next(specifier, context);
}
export async function load(url, context, next) {
  if (url.endsWith('/dist/face-api.esm-nobundle.js')) return next(url, {...context, format: 'module'});
  return next(url, context);
}`;
register('data:text/javascript,' + encodeURIComponent(hook));

const packageDir = path.join(nodeModules, '@vladmandic/face-api');
const faceapi = await import(pathToFileURL(path.join(packageDir, 'dist/face-api.esm-nobundle.js')).href);
const tf = faceapi.tf;
await tf.setBackend('cpu');
await tf.ready();

const modelDir = path.join(packageDir, 'model');
const manifest = JSON.parse(fs.readFileSync(path.join(modelDir, 'face_recognition_model-weights_manifest.json'), 'utf8'));
const shards = manifest.flatMap((group) => group.paths.map((p) => fs.readFileSync(path.join(modelDir, p))));
const joined = Buffer.concat(shards);
const weights = tf.io.decodeWeights(
    joined.buffer.slice(joined.byteOffset, joined.byteOffset + joined.byteLength), manifest.flatMap((g) => g.weights));
faceapi.nets.faceRecognitionNet.loadFromWeightMap(weights);

const request = JSON.parse(fs.readFileSync(requestFile, 'utf8'));
const answer = [];
for (const input of request.inputs) {
  const raw = fs.readFileSync(path.resolve(path.dirname(requestFile), input.file));
  const values = new Float32Array(raw.buffer.slice(raw.byteOffset, raw.byteOffset + raw.byteLength));
  const chip = tf.tensor3d(values, [150, 150, 3], 'float32');
  const descriptor = await faceapi.nets.faceRecognitionNet.computeFaceDescriptor(chip);
  answer.push(Array.from(descriptor));
  chip.dispose();
}
fs.writeFileSync(answerFile, JSON.stringify(answer));
