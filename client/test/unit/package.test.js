// The package as an extension's project installs it: its manifest, what the tarball holds, and
// the examples its documents show.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import path from "node:path";
import { describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import ts from "typescript";

import { CLIENT_VERSION } from "../../dist/index.js";

const CLIENT_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const ROOT = path.dirname(CLIENT_DIR);
const manifest = JSON.parse(readFileSync(path.join(CLIENT_DIR, "package.json"), "utf8"));

// The fenced ```js blocks of a Markdown file, by their info string's second word ("" for none).
function jsBlocks(file) {
  const text = readFileSync(file, "utf8");
  return [...text.matchAll(/^```js( [\w-]+)?\n([\s\S]*?)^```$/gm)]
      .map((match) => ({ tag: (match[1] ?? "").trim(), code: match[2] }));
}

// Where a block awaits outside every function: a module service worker refuses that.
function topLevelAwaits(code) {
  const source = ts.createSourceFile("example.js", code, ts.ScriptTarget.Latest, true,
                                     ts.ScriptKind.JS);
  const found = [];
  const visit = (node) => {
    if (ts.isFunctionLike(node)) return;
    if (ts.isAwaitExpression(node) || (ts.isForOfStatement(node) && node.awaitModifier)) {
      found.push(source.getLineAndCharacterOfPosition(node.getStart()).line + 1);
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}

describe("the package", () => {
  it("CLIENT_VERSION is package.json's version, and the lock file names the same", () => {
    const lock = JSON.parse(readFileSync(path.join(CLIENT_DIR, "package-lock.json"), "utf8"));
    assert.equal(CLIENT_VERSION, manifest.version);
    assert.equal(lock.version, manifest.version);
    assert.equal(lock.packages[""].version, manifest.version);
  });

  it("is an ES module without run-time dependencies, effects on import or a Node engine", () => {
    assert.equal(manifest.type, "module");
    assert.equal(manifest.sideEffects, false);
    assert.equal(manifest.dependencies, undefined);
    assert.equal(manifest.peerDependencies, undefined);
    assert.equal(manifest.engines, undefined);
    assert.equal(manifest.repository?.directory, "client");
    assert.equal(manifest.scripts.prepack, "./build.sh");
  });

  it("the tarball holds the README, the CHANGELOG, package.json and each source's build", () => {
    // Without scripts: prepack would rebuild dist/ under the other tests' feet.
    const [packed] = JSON.parse(execFileSync(
        "npm", ["pack", "--dry-run", "--json", "--ignore-scripts"],
        { cwd: CLIENT_DIR, encoding: "utf8", stdio: ["ignore", "pipe", "ignore"] }));
    const built = readdirSync(path.join(CLIENT_DIR, "src"))
        .filter((name) => name.endsWith(".ts"))
        .flatMap((name) => [`dist/${name.slice(0, -3)}.js`, `dist/${name.slice(0, -3)}.d.ts`]);
    assert.deepEqual(packed.files.map((file) => file.path).sort(),
                     ["CHANGELOG.md", "README.md", "package.json", ...built].sort());
    assert.equal(packed.filename, `pellarin-bridge-client-${manifest.version}.tgz`);
  });

  it("the CHANGELOG names this version first", () => {
    const changelog = readFileSync(path.join(CLIENT_DIR, "CHANGELOG.md"), "utf8");
    assert.equal(changelog.match(/^## (.+)$/m)?.[1], manifest.version);
  });
});

describe("the documented examples", () => {
  const documents = [path.join(ROOT, "README.md"), path.join(ROOT, "docs", "client.md"),
                     path.join(CLIENT_DIR, "README.md")];

  it("no example awaits at the top level", () => {
    for (const file of documents) {
      const blocks = jsBlocks(file);
      assert.ok(blocks.length > 0, file);
      for (const { code } of blocks) {
        assert.deepEqual(topLevelAwaits(code), [], `${file}:\n${code}`);
      }
    }
  });

  it("the detector finds an await outside a function, and none inside one", () => {
    assert.deepEqual(topLevelAwaits("const a = 1;\nawait a;\nfor await (const b of c) {}"), [2, 3]);
    assert.deepEqual(topLevelAwaits("async function f() { await g(); }\nh(async () => await i);"),
                     []);
  });

  it("the package's README shows the very examples the browser tests run from docs/client.md", () => {
    const tagged = (file) => Object.fromEntries(
        jsBlocks(file).filter((block) => block.tag !== "").map((block) => [block.tag, block.code]));
    const docs = tagged(path.join(ROOT, "docs", "client.md"));
    assert.deepEqual(Object.keys(docs).sort(), ["page-example", "worker-example"]);
    assert.deepEqual(tagged(path.join(CLIENT_DIR, "README.md")), docs);
  });
});
