// The page's scripts as the build joins them into quorvale.js: each script of the page in
// src/host/web is there, whole. emscripten's JavaScript optimizer drops a declaration it
// takes for unused, and it takes `const { screen } = shared` for one (the window's own
// `screen` then stands in for the canvas), so each name the scripts declare must be
// declared as often in the built script; a script left out of the build's list fails the same way.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import path from 'node:path';
import { repository, siteDirectory } from './support.js';

const webSources = path.join(repository, 'src', 'host', 'web');
const builtScript = path.join(siteDirectory, 'quorvale.js');

// The names a script declares, each with how often: variables (one by one, or taken apart
// from an object or an array), functions and classes. The page's comments are whole lines,
// and are left out.
function declaredNames(source, counts) {
  const code = source.split('\n').filter((line) => !line.trim().startsWith('//')).join('\n');
  const add = (name) => counts.set(name, (counts.get(name) ?? 0) + 1);
  for (const match of code.matchAll(/\b(?:const|let|var)\s+(\w+)\s*=/g)) add(match[1]);
  for (const match of code.matchAll(/\b(?:const|let|var)\s*[{[]([^}\]]*)[}\]]\s*=/g)) {
    for (const part of match[1].split(',')) {
      const name = part.split(':').pop().split('=')[0].trim().replace(/^\.\.\./, '');
      if (/^\w+$/.test(name)) add(name);
    }
  }
  for (const match of code.matchAll(/\b(?:function|class)\s+(\w+)/g)) add(match[1]);
}

// How often the built script declares `name` in any of those ways.
function declarations(built, name) {
  const pattern = new RegExp(`\\b(?:const|let|var)\\s*(?:${name}\\s*=|[{[][^}\\]]*\\b${name}\\b[^}\\]]*[}\\]]\\s*=)`
                             + `|\\b(?:function|class)\\s+${name}\\b|,\\s*${name}\\s*=`, 'g');
  return [...built.matchAll(pattern)].length;
}

test('every name the page\'s scripts declare is declared in the built quorvale.js',
     { skip: existsSync(builtScript) ? false : `no browser build in ${siteDirectory} (run 'make web')` }, () => {
  const built = readFileSync(builtScript, 'utf8');
  const scripts = readdirSync(webSources).filter((name) => /^quorvale_\w+\.js$/.test(name)).sort();
  assert.ok(scripts.includes('quorvale_page.js'), `no page scripts found in ${webSources}`);
  const counts = new Map();
  for (const script of scripts) {
    declaredNames(readFileSync(path.join(webSources, script), 'utf8'), counts);
  }
  const lost = [...counts].filter(([name, count]) => declarations(built, name) < count)
    .map(([name, count]) => `${name}: ${count} in the scripts, ${declarations(built, name)} built`);
  assert.deepEqual(lost, [], 'declared in the page\'s scripts, missing from the built script');
});
