// Times the software real's Lorenz step in WebAssembly under node beside the same step
// built natively, by hand (not part of the tests): `make bench-web` builds both and runs
//   node bench/web/step_bench.mjs WASM_JS NATIVE_PROGRAM [--rounds N]
// The two run one after the other, N rounds (default 5), so that a change in the machine's
// load falls on both alike. Prints each round's medians, then the median of each and of
// their ratio.
import { execFileSync } from 'node:child_process';

const [wasmScript, nativeProgram, ...rest] = process.argv.slice(2);
let rounds = 5;
for (let index = 0; index < rest.length; index += 2) {
  if (rest[index] === '--rounds' && /^[1-9][0-9]*$/.test(rest[index + 1] ?? '')) rounds = Number(rest[index + 1]);
  else {
    console.error(`step_bench: unknown option ${rest[index]}`);
    process.exit(2);
  }
}
if (!wasmScript || !nativeProgram) {
  console.error('usage: node bench/web/step_bench.mjs WASM_JS NATIVE_PROGRAM [--rounds N]');
  process.exit(2);
}

// The median of a step in nanoseconds, from the program's line.
function stepNanoseconds(file, args) {
  const output = execFileSync(file, args, { encoding: 'utf8' });
  const match = /median ([0-9.]+) ns/.exec(output);
  if (match === null) throw new Error(`step_bench: no median in ${JSON.stringify(output)}`);
  return Number(match[1]);
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const wasm = [], native = [], ratios = [];
for (let round = 0; round < rounds; ++round) {
  wasm.push(stepNanoseconds(process.execPath, ['--no-experimental-fetch', wasmScript]));
  native.push(stepNanoseconds(nativeProgram, []));
  ratios.push(wasm[round] / native[round]);
  console.log(`round ${round + 1}: wasm ${wasm[round].toFixed(2)} ns, native ${native[round].toFixed(2)} ns`);
}
console.log(`soft Lorenz step: wasm ${median(wasm).toFixed(2)} ns (${Math.min(...wasm).toFixed(2)} to ` +
            `${Math.max(...wasm).toFixed(2)}), native ${median(native).toFixed(2)} ns ` +
            `(${Math.min(...native).toFixed(2)} to ${Math.max(...native).toFixed(2)}), ` +
            `wasm / native ${median(ratios).toFixed(3)}`);
