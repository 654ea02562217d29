#!/usr/bin/env node
// Checks our catalogue inspector against independent readers of the same file.
//
//   node compare.mjs --inspector BIN --check CHECK (FILE | --generate ROWS SEED | --create TSV)
//                    [--deleted-rows]
//
// CHECK is one of:
//   mdb-reader   `rows` of every table equals, value for value, what mdb-reader reads
//   mdb-export   `rows` of every table equals, value for value, what mdbtools' mdb-export reads
//   walks        every index walk gives the same multiset of rows as `rows`; for every distinct
//                value of a single-column text index (a sample of them on large tables), `seek`
//                on that value starts on the first row of its group in the walk
// --generate and --create make a catalogue with the writer first (`orbelind-catalogue generate`
// or `create`; mixed.tsv holds rows chosen to be awkward: case and accent variants of titles,
// titles the index keys alike (trailing blanks, ß for "ss", œ for "oe"),
// every Windows-1252 letter, empty and null fields, the longest texts, the extreme numbers);
// --deleted-rows has the writer leave deleted lookup rows among the live ones on every data page,
// rows of no bytes among them, as the original engine leaves them after years of edits.
// Exit status: 0 agreed, 1 a difference or a failure (each one printed), 77 skipped (why is
// printed): the file, mdb-reader, mdb-export or the writer is not there.
//
// mdb-export runs as
//   mdb-export -b hex -B -T "%Y-%m-%dT%H:%M:%S" FILE TABLE
// which makes its output comparable: binary and OLE data as hex (-b hex; the default would
// print raw bytes), booleans as TRUE/FALSE (-B; the default 1/0 reads as a number), date/time
// in the inspector's form (-T). Its other forms are read as they are:
//   - null is an unquoted empty field, and so is empty text (either agrees with it);
//   - currency has 4 decimals; single has 8 significant digits and double at most 16, so
//     numbers are compared at the precision it printed;
//   - replication IDs lose their last dash (and -b hex turns their text into hex);
//   - undefined Windows-1252 bytes come out as "?";
//   - days before 1899-12-30 come out as a day 0 of 1900: those values are counted and left
//     out.

import { spawnSync } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { readRows } from "./rows.mjs";

const SKIP = 77;
const SEEK_SAMPLE = 60;

function parseArguments(argv) {
  const options = { inspector: null, check: null, file: null, generate: null, create: null, deletedRows: false };
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === "--inspector") options.inspector = argv[++i];
    else if (argv[i] === "--check") options.check = argv[++i];
    else if (argv[i] === "--generate") options.generate = [argv[++i], argv[++i]];
    else if (argv[i] === "--create") options.create = argv[++i];
    else if (argv[i] === "--deleted-rows") options.deletedRows = true;
    else options.file = argv[i];
  }
  if (!options.inspector || !options.check || (!options.file && !options.generate && !options.create)) {
    process.stderr.write(
      "usage: node compare.mjs --inspector BIN --check mdb-reader|mdb-export|walks " +
        "(FILE | --generate ROWS SEED | --create TSV)\n",
    );
    process.exit(1);
  }
  return options;
}

function skip(reason) {
  process.stdout.write(`skipped: ${reason}\n`);
  process.exit(SKIP);
}

function run(command, args) {
  const result = spawnSync(command, args, { encoding: "utf8", maxBuffer: 1 << 30 });
  if (result.error) throw result.error;
  if (result.status !== 0)
    throw new Error(`${command} ${args.join(" ")}: exit ${result.status}: ${result.stderr.trim()}`);
  return result.stdout;
}

function jsonLines(text) {
  return text
    .split("\n")
    .filter((line) => line !== "")
    .map((line) => JSON.parse(line));
}

// --- value comparison ---------------------------------------------------------------------

// Windows-1252 leaves five bytes undefined; the engine reads them as the C1 controls of the
// same value, as Windows does, where mdb-reader gives U+FFFD and mdb-export "?".
const UNDEFINED_1252 = new Set(["\u0081", "\u008d", "\u008f", "\u0090", "\u009d"]);
const REPLACEMENTS = new Set(["\ufffd", "?"]);

function sameText(ours, theirs) {
  if (ours === theirs) return true;
  const a = [...ours];
  const b = [...theirs];
  return a.length === b.length && a.every((c, i) => c === b[i] || (UNDEFINED_1252.has(c) && REPLACEMENTS.has(b[i])));
}

function sameValue(type, ours, theirs) {
  if (ours === null || theirs === null) return ours === theirs;
  switch (type) {
    case "single":
      return Math.fround(Number(ours)) === Math.fround(Number(theirs));
    case "text":
    case "memo":
      return typeof ours === "string" && typeof theirs === "string" && sameText(ours, theirs);
    default:
      return ours === theirs;
  }
}

// --- mdb-export ---------------------------------------------------------------------------

// RFC 4180 with the header row: a field is quoted or not, which tells null from empty text.
function parseCsv(text) {
  const rows = [];
  let row = [];
  let i = 0;
  while (i < text.length) {
    let value = "";
    let quoted = false;
    if (text[i] === '"') {
      quoted = true;
      ++i;
      for (;;) {
        if (i >= text.length) throw new Error("mdb-export: unterminated quoted field");
        if (text[i] === '"') {
          if (text[i + 1] === '"') {
            value += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value += text[i++];
      }
    } else {
      while (i < text.length && text[i] !== "," && text[i] !== "\n") value += text[i++];
    }
    row.push({ value, quoted });
    if (text[i] === ",") {
      ++i;
    } else {
      ++i;  // the newline
      rows.push(row);
      row = [];
    }
  }
  return rows;
}

function significantDigits(number) {
  const mantissa = number.replace(/^[-+]/, "").replace(/e.*$/i, "").replace(".", "");
  return Math.max(1, mantissa.replace(/^0+/, "").length);
}

// What mdb-export printed, as the inspector would print it; `undefined` when it cannot show the
// value.
function fromExport(type, field, ours) {
  if (!field.quoted && field.value === "") {
    // mdb-export writes empty text as it writes null.
    return ["text", "memo"].includes(type) && ours === "" ? "" : null;
  }
  const text = field.value;
  switch (type) {
    case "byte":
    case "integer":
    case "long":
      return Number(text);
    case "boolean":
      return text === "TRUE";
    case "single":
      return ours === null ? Number(text) : Math.fround(Number(text)) === Math.fround(Number(ours)) ? ours : Number(text);
    case "double": {
      if (ours === null) return Number(text);
      const digits = significantDigits(text);
      return Number(Number(ours).toPrecision(Math.min(digits, 100))) === Number(text) ? ours : Number(text);
    }
    case "datetime":
      return /^1900-01-00/.test(text) ? undefined : text;
    case "binary":
    case "ole":
      return Buffer.from(text, "hex").toString("base64");
    case "replicationid":
      // -b hex applies to replication IDs too: the hex of their "{...}" text.
      return Buffer.from(text, "hex").toString("latin1");
    default:
      return text;
  }
}

function sameAsExport(type, ours, theirs) {
  if (type === "replicationid" && ours !== null && theirs !== null)
    return ours.replace(/[-{}]/g, "") === theirs.replace(/[-{}]/g, "").toUpperCase();
  return sameValue(type, ours, theirs);
}

// --- checks -------------------------------------------------------------------------------

class Report {
  constructor() {
    this.differences = 0;
    this.notes = [];
  }
  differ(where, message) {
    if (++this.differences <= 40) process.stdout.write(`DIFFERENT ${where}: ${message}\n`);
  }
}

function schemaOf(options, file, table) {
  return JSON.parse(run(options.inspector, ["schema", file, table]));
}

function compareRows(report, where, schema, ours, theirs, same) {
  if (ours.length !== theirs.length) {
    report.differ(where, `${ours.length} rows here, ${theirs.length} there`);
    return;
  }
  ours.forEach((row, r) => {
    for (const column of schema.columns) {
      const a = row[column.name];
      const b = theirs[r][column.name];
      if (b === undefined) continue;  // a value the other reader cannot show
      if (!same(column.type, a, b))
        report.differ(`${where} row ${r} ${column.name}`, `${JSON.stringify(a)} here, ${JSON.stringify(b)} there`);
    }
  });
}

async function checkMdbReader(options, file, report) {
  try {
    await import("mdb-reader");
  } catch {
    skip("mdb-reader is not installed (npm ci in tests/oracles could not reach the registry)");
  }
  for (const table of run(options.inspector, ["tables", file]).split("\n").filter(Boolean)) {
    const schema = schemaOf(options, file, table);
    const ours = jsonLines(run(options.inspector, ["rows", file, table]));
    compareRows(report, `${table}`, schema, ours, await readRows(file, table), sameValue);
  }
}

function checkMdbExport(options, file, report) {
  if (spawnSync("mdb-export", ["--version"]).error) skip("mdb-export (Debian package mdbtools) is not installed");
  let unshown = 0;
  for (const table of run(options.inspector, ["tables", file]).split("\n").filter(Boolean)) {
    const schema = schemaOf(options, file, table);
    const ours = jsonLines(run(options.inspector, ["rows", file, table]));
    const csv = parseCsv(run("mdb-export", ["-b", "hex", "-B", "-T", "%Y-%m-%dT%H:%M:%S", file, table]));
    const header = csv.shift().map((field) => field.value);
    const theirs = csv.map((fields, r) => {
      const row = {};
      header.forEach((name, c) => {
        const column = schema.columns.find((col) => col.name === name);
        const value = fromExport(column.type, fields[c], ours[r] ? ours[r][name] : null);
        if (value === undefined) ++unshown;
        row[name] = value;
      });
      return row;
    });
    compareRows(report, table, schema, ours, theirs, sameAsExport);
  }
  if (unshown > 0) report.notes.push(`${unshown} date values before 1899-12-30 left out (mdb-export cannot show them)`);
}

function rowKey(row) {
  return JSON.stringify(row);
}

function multiset(rows) {
  const counts = new Map();
  for (const row of rows) counts.set(rowKey(row), (counts.get(rowKey(row)) || 0) + 1);
  return counts;
}

function checkWalks(options, file, report) {
  let seeks = 0;
  for (const table of run(options.inspector, ["tables", file]).split("\n").filter(Boolean)) {
    const schema = schemaOf(options, file, table);
    const rows = jsonLines(run(options.inspector, ["rows", file, table]));
    for (const index of schema.indexes) {
      const entries = jsonLines(run(options.inspector, ["index", file, table, index.name, "--keys"]));
      const keys = entries.map((entry) => entry._key);
      for (const entry of entries) delete entry._key;
      // An index that ignores nulls holds no entry for a row null in all its columns.
      const expected = index.ignoreNulls
        ? rows.filter((row) => index.columns.some((column) => row[column.name] !== null))
        : rows;
      const want = multiset(expected);
      const got = multiset(entries);
      const same = want.size === got.size && [...want].every(([key, count]) => got.get(key) === count);
      if (!same) report.differ(`${table}.${index.name}`, `the walk's ${entries.length} rows are not the ${expected.length} rows of the table`);

      const column = schema.columns.find((col) => col.name === index.columns[0].name);
      if (index.columns.length !== 1 || !["text", "memo"].includes(column.type)) continue;
      const groups = [];
      entries.forEach((entry, i) => {
        if ((i === 0 || keys[i] !== keys[i - 1]) && entry[column.name] !== null) groups.push(i);
      });
      const step = Math.max(1, Math.ceil(groups.length / SEEK_SAMPLE));
      for (let g = 0; g < groups.length; g += step) {
        const first = entries[groups[g]];
        const value = first[column.name];
        const landed = jsonLines(run(options.inspector, ["seek", file, table, index.name, value, "--limit", "1"]));
        ++seeks;
        if (landed.length !== 1 || rowKey(landed[0]) !== rowKey(first))
          report.differ(`${table}.${index.name} seek ${JSON.stringify(value)}`, `landed on ${JSON.stringify(landed[0])}, not ${JSON.stringify(first)}`);
      }
    }
  }
  report.notes.push(`${seeks} seeks checked`);
}

// --- main ---------------------------------------------------------------------------------

const options = parseArguments(process.argv.slice(2));
let file = options.file;
let scratch = null;
try {
  if (options.generate || options.create) {
    scratch = mkdtempSync(join(tmpdir(), "orbelind-oracle-"));
    file = join(scratch, "made.dat");
    const args = options.generate
      ? ["generate", file, "--rows", options.generate[0], "--seed", options.generate[1]]
      : ["create", file, "--from", options.create];
    if (options.deletedRows) args.push("--deleted-rows");
    const made = spawnSync(options.inspector, args, { encoding: "utf8" });
    if (made.status !== 0 && /not available yet/.test(made.stderr)) skip("the catalogue writer is not available yet");
    if (made.status !== 0) throw new Error(`${args[0]}: ${made.stderr.trim()}`);
  } else if (!existsSync(file)) {
    skip(`${file} is absent`);
  }
  const report = new Report();
  if (options.check === "mdb-reader") await checkMdbReader(options, file, report);
  else if (options.check === "mdb-export") checkMdbExport(options, file, report);
  else if (options.check === "walks") checkWalks(options, file, report);
  else throw new Error(`unknown check ${options.check}`);
  for (const note of report.notes) process.stdout.write(`note: ${note}\n`);
  if (report.differences > 0) {
    process.stdout.write(`${report.differences} differences\n`);
    process.exitCode = 1;
  } else {
    process.stdout.write(`agreed: ${options.check} on ${options.file ?? "a writer-made catalogue"}\n`);
  }
} catch (error) {
  process.stdout.write(`failed: ${error.message}\n`);
  process.exitCode = 1;
} finally {
  if (scratch) rmSync(scratch, { recursive: true, force: true });
}
