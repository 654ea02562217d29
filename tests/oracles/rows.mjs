#!/usr/bin/env node
// Dumps a table's rows through the npm package mdb-reader, an independent Jet reader, in the
// JSON Lines form of `orbelind-catalogue rows`:
//   node rows.mjs FILE TABLE
// Values take the inspector's forms: currency as a string with 4 decimals, single as the
// shortest decimal that reads back as the same 32-bit float, date/time as YYYY-MM-DDTHH:MM:SS
// to the nearest second, binary and OLE in base64, replication IDs as {XXXXXXXX-...}.

import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";

const DAYS_1899_TO_1970 = 25569;

// mdb-reader turns the stored day number into a Date linearly. Before 1899-12-30 the engine's
// day numbers run backwards while their fraction still counts forward within the day
// (-1.25 is 1899-12-29 06:00), so the stored number is recovered first and read as the engine
// reads it.
export function dateText(date) {
  const days = date.getTime() / 86400000 + DAYS_1899_TO_1970;
  let whole = Math.trunc(days);
  let seconds = Math.round(Math.abs(days - whole) * 86400);
  if (seconds >= 86400) {
    seconds = 0;
    whole += days < 0 ? -1 : 1;
  }
  const day = new Date((whole - DAYS_1899_TO_1970) * 86400000);
  const pad = (n, w = 2) => String(n).padStart(w, "0");
  return (
    `${pad(day.getUTCFullYear(), 4)}-${pad(day.getUTCMonth() + 1)}-${pad(day.getUTCDate())}` +
    `T${pad(Math.floor(seconds / 3600))}:${pad(Math.floor(seconds / 60) % 60)}:${pad(seconds % 60)}`
  );
}

export function shortestSingle(value) {
  if (!Number.isFinite(value)) return String(value);
  for (let digits = 1; digits <= 9; ++digits) {
    const candidate = Number(value.toPrecision(digits));
    if (Math.fround(candidate) === Math.fround(value)) return candidate;
  }
  return value;
}

export function normalize(type, value) {
  if (value === null || value === undefined) return null;
  switch (type) {
    case "currency": {
      // "-12.5" or "3" to "-12.5000" and "3.0000".
      const [whole, decimals = ""] = String(value).split(".");
      return `${whole}.${decimals.padEnd(4, "0")}`;
    }
    case "float":
      return shortestSingle(value);
    case "datetime":
      return dateText(value);
    case "binary":
    case "ole":
      return Buffer.from(value).toString("base64");
    case "repid":
      return `{${String(value).toUpperCase()}}`;
    default:
      return value;
  }
}

// The rows of `table` in stored order, as objects keyed by column name in column order.
export async function readRows(file, table) {
  const { default: MDBReader } = await import("mdb-reader");
  const reader = new MDBReader(readFileSync(file));
  const found = reader.getTableNames({ systemTables: true }).find(
    (name) => name.toUpperCase() === table.toUpperCase(),
  );
  if (found === undefined) throw new Error(`${file}: no table ${table}`);
  const source = reader.getTable(found);
  const columns = source.getColumns();
  return source.getData().map((row) => {
    const out = {};
    for (const column of columns) out[column.name] = normalize(column.type, row[column.name]);
    return out;
  });
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [file, table] = process.argv.slice(2);
  if (!file || !table) {
    process.stderr.write("usage: node rows.mjs FILE TABLE\n");
    process.exit(1);
  }
  try {
    for (const row of await readRows(file, table)) process.stdout.write(JSON.stringify(row) + "\n");
  } catch (error) {
    process.stderr.write(`rows.mjs: ${error.message}\n`);
    process.exit(1);
  }
}
