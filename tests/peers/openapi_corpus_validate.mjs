// Validates every document of the @readme/oas-examples corpus with @apidevtools/swagger-parser
// and writes the paths of the valid ones, one a line, to the output file: the importer's tests
// read only documents that a reference parser accepts.
//   node openapi_corpus_validate.mjs <folder with node_modules> <output file>
import { createRequire } from "node:module";
import fs from "node:fs";
import path from "node:path";

const [root, out] = process.argv.slice(2);
const require = createRequire(path.join(root, "package.json"));
const SwaggerParser = require("@apidevtools/swagger-parser");
const corpus = path.join(root, "node_modules", "@readme", "oas-examples");

const valid = [];
for (const version of ["2.0", "3.0", "3.1"]) {
  for (const format of ["json", "yaml"]) {
    const dir = path.join(corpus, version, format);
    if (!fs.existsSync(dir)) continue;
    for (const name of fs.readdirSync(dir).sort()) {
      const file = path.join(dir, name);
      try {
        await SwaggerParser.validate(file);
        valid.push(file);
      } catch {
        // Not a valid document: left out.
      }
    }
  }
}
fs.writeFileSync(out, valid.join("\n") + "\n");
console.log(`${valid.length} valid documents`);
