// What an importer that follows every reference should make of each operation of OpenAPI and
// Swagger documents, read from @apidevtools/swagger-parser's dereferenced view of them: the query,
// header and path parameter names, and the body's mode and keys. One process for the whole list.
//   node openapi_import_expect.mjs <file with one document path a line> <output JSON file>
// The output holds, per document, {file, operations: [{method, path, query, header, pathParams,
// body: {mode, keys}}]} or {file, error}.
import { createRequire } from "node:module";
import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const require = createRequire(path.join(path.dirname(fileURLToPath(import.meta.url)), "package.json"));
const SwaggerParser = require("@apidevtools/swagger-parser");

const METHODS = ["get", "post", "put", "patch", "delete", "head", "options"];
const FORMS = ["application/x-www-form-urlencoded", "multipart/form-data"];

const isMap = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
const mapAt = (v, key) => (isMap(v) && isMap(v[key]) ? v[key] : {});
const listAt = (v, key) => (isMap(v) && Array.isArray(v[key]) ? v[key] : []);
const text = (v) => (v === undefined || v === null ? "" : typeof v === "object" ? JSON.stringify(v) : String(v));

// The path item's parameters, then the operation's; one of the operation with the same name and
// location as one of the path item takes its place.
function parameters(pathItem, operation) {
  const out = [];
  for (const p of listAt(pathItem, "parameters")) if (isMap(p)) out.push(p);
  for (const p of listAt(operation, "parameters")) {
    if (!isMap(p)) continue;
    const at = out.findIndex((q) => text(q.name) === text(p.name) && text(q.in) === text(p.in));
    if (at >= 0) out[at] = p;
    else out.push(p);
  }
  return out;
}

function mediaExample(media) {
  if (!isMap(media)) return undefined;
  if (media.example !== undefined && media.example !== null) return media.example;
  for (const entry of Object.values(mapAt(media, "examples")))
    if (isMap(entry) && "value" in entry) return entry.value;
  return undefined;
}

// The top-level keys of a JSON body built from a value or a schema.
function valueKeys(value) {
  if (typeof value === "string") {
    try {
      const parsed = JSON.parse(value);
      if (isMap(parsed) || Array.isArray(parsed)) value = parsed;
    } catch {
      // plain text: no keys
    }
  }
  return isMap(value) ? Object.keys(value) : [];
}

function schemaKeys(schema) {
  if (!isMap(schema)) return [];
  if ("example" in schema) return valueKeys(schema.example);
  const type = schema.type === undefined || schema.type === null ? "" : schema.type;
  if (type !== "object" && type !== "") return [];
  return Object.keys(mapAt(schema, "properties"));
}

const isBinary = (s) => isMap(s) && (s.format === "binary" || (s.type === "array" && mapAt(s, "items").format === "binary"));

function body(api, operation, params) {
  const content = mapAt(mapAt(operation, "requestBody"), "content");
  const json = mapAt(content, "application/json");
  const example = mediaExample(json);
  if (example !== undefined) return { mode: "raw", keys: valueKeys(example) };
  let schema = mapAt(json, "schema");
  if (Object.keys(schema).length === 0) for (const p of params) if (p.in === "body") schema = mapAt(p, "schema");
  if (Object.keys(schema).length > 0) return { mode: "raw", keys: schemaKeys(schema) };
  for (const [type, media] of Object.entries(content)) {
    if (!FORMS.includes(type)) continue;
    const multipart = type === "multipart/form-data";
    const keys = Object.entries(mapAt(mapAt(media, "schema"), "properties")).map(
      ([name, s]) => name + (multipart && isBinary(s) ? ":file" : ""));
    return keys.length ? { mode: multipart ? "formdata" : "urlencoded", keys } : { mode: "none", keys: [] };
  }
  // Swagger 2 form parameters.
  const fields = params.filter((p) => p.in === "formData" && text(p.name) !== "");
  if (fields.length) {
    const consumes = (Array.isArray(operation.consumes) ? operation.consumes : listAt(api, "consumes")).map(text);
    const file = fields.some((p) => p.type === "file");
    const multipart = file || (consumes.includes("multipart/form-data") && !consumes.includes(FORMS[0]));
    return {
      mode: multipart ? "formdata" : "urlencoded",
      keys: fields.map((p) => text(p.name) + (multipart && p.type === "file" ? ":file" : "")),
    };
  }
  return { mode: "none", keys: [] };
}

function operations(api) {
  const out = [];
  for (const [route, item] of Object.entries(mapAt(api, "paths"))) {
    const pathItem = isMap(item) ? item : {};
    for (const method of METHODS) {
      if (!(method in pathItem)) continue;
      const operation = isMap(pathItem[method]) ? pathItem[method] : {};
      const params = parameters(pathItem, operation);
      const named = (where) => params.filter((p) => text(p.in) === where && text(p.name) !== "").map((p) => text(p.name));
      out.push({
        method: method.toUpperCase(),
        path: route,
        query: named("query"),
        header: named("header"),
        pathParams: named("path"),
        body: body(api, operation, params),
      });
    }
  }
  return out;
}

const [listFile, outFile] = process.argv.slice(2);
const files = fs.readFileSync(listFile, "utf8").split("\n").filter(Boolean);
const results = [];
for (const file of files) {
  try {
    results.push({ file, operations: operations(await SwaggerParser.dereference(file)) });
  } catch (e) {
    results.push({ file, error: String(e && e.message ? e.message : e) });
  }
}
fs.writeFileSync(outFile, JSON.stringify(results));
