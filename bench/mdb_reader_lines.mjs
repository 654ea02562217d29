// What a user could write over mdb-reader instead of Orbelind: the same two answers, read the
// only way the library offers, by loading every row of the table.
//
//   node mdb_reader_lines.mjs codes FILE         the code titles, one a line
//   node mdb_reader_lines.mjs export FILE TITLE  the export lines of TITLE, one a line
//
// Lines are sorted and freed of repeats as Orbelind does: French collation at secondary
// strength (letter case aside, accents count), the first spelling met staying. Titles group
// the same way. UTF-8 output.
import { readFileSync } from "node:fs";
import MDBReader from "mdb-reader";

const [command, file, title] = process.argv.slice(2);
if (!(command === "codes" && file) && !(command === "export" && file && title !== undefined)) {
  process.stderr.write("usage: mdb_reader_lines.mjs codes FILE | export FILE TITLE\n");
  process.exit(1);
}

const collator = new Intl.Collator("fr", { sensitivity: "accent" });
// Windows upper-cases one character to one: ß has no single capital and stays.
const upper = (text) => Array.from(text, (c) => (c === "ß" ? c : c.toUpperCase())).join("");
const asText = (value) => (value === null || value === undefined ? null : String(value));

// Stable sort, then the first of each run of equal texts.
function sortedDistinct(texts) {
  const sorted = texts.slice().sort(collator.compare);
  return sorted.filter((text, i) => i === 0 || collator.compare(sorted[i - 1], text) !== 0);
}

const table = new MDBReader(readFileSync(file)).getTable("generelien");
let lines;
if (command === "codes") {
  const rows = table.getData({ columns: ["titre"] });
  lines = sortedDistinct(rows.map((r) => r.titre).filter((t) => t !== null && /code/i.test(t)));
} else {
  const key = upper(title);
  const rows = table.getData({ columns: ["titre", "référence", "numart"] });
  const found = [];
  for (const row of rows) {
    if (row.titre === null || upper(row.titre) !== key) continue;
    const reference = asText(row["référence"]);
    const numart = asText(row.numart);
    const line = (reference ?? "") + (numart ?? "");
    if (line !== "") found.push(line);
  }
  lines = sortedDistinct(found);
}
process.stdout.write(lines.length > 0 ? lines.join("\n") + "\n" : "");
