// Drives a Tolvex MCP server with the reference SDK client over streamable HTTP: discovery,
// registration, authorization (followed by hand, as a browser would, since the server's approval
// is answered inside the application), token, then ping and tools/list. Every tool's input schema
// is compiled with ajv. Prints one JSON line with what it saw and exits 0, or 1 with the error.
//   node mcp_sdk_oauth_client.mjs http://127.0.0.1:<port>
import { createRequire } from "node:module";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { UnauthorizedError } from "@modelcontextprotocol/sdk/client/auth.js";

const require = createRequire(import.meta.url);
const AjvModule = require("ajv");
const Ajv = AjvModule.default ?? AjvModule;

const base = process.argv[2];
const redirectUrl = "http://127.0.0.1:9/callback";
const seen = { steps: [] };
let pendingCode = null;

const store = {};
const provider = {
  get redirectUrl() { return redirectUrl; },
  get clientMetadata() {
    return { client_name: "SDK interop", redirect_uris: [redirectUrl], grant_types: ["authorization_code"],
             response_types: ["code"], token_endpoint_auth_method: "none" };
  },
  clientInformation() { return store.client; },
  saveClientInformation(info) { store.client = info; seen.steps.push("register"); },
  tokens() { return store.tokens; },
  saveTokens(tokens) { store.tokens = tokens; seen.steps.push("token"); },
  saveCodeVerifier(v) { store.verifier = v; },
  codeVerifier() { return store.verifier; },
  async redirectToAuthorization(url) {
    seen.steps.push("authorize");
    const answer = await fetch(url, { redirect: "manual" });
    const location = new URL(answer.headers.get("location"));
    if (location.searchParams.get("error")) throw new Error("authorization refused: " + location.search);
    seen.stateEchoed = location.searchParams.get("state") === url.searchParams.get("state");
    pendingCode = location.searchParams.get("code");
  },
};

async function main() {
  const endpoint = new URL(base + "/mcp");
  let transport = new StreamableHTTPClientTransport(endpoint, { authProvider: provider });
  let client = new Client({ name: "sdk-interop", version: "1.0.0" });
  try {
    await client.connect(transport);
  } catch (e) {
    if (!(e instanceof UnauthorizedError) || !pendingCode) throw e;
    await transport.finishAuth(pendingCode);
    transport = new StreamableHTTPClientTransport(endpoint, { authProvider: provider });
    client = new Client({ name: "sdk-interop", version: "1.0.0" });
    await client.connect(transport);
  }
  seen.server = client.getServerVersion();
  seen.ping = await client.ping();
  const listed = await client.listTools();
  seen.tools = listed.tools.map((t) => t.name);
  const ajv = new Ajv({ allErrors: true });
  seen.schemaErrors = [];
  for (const tool of listed.tools) {
    try { ajv.compile(tool.inputSchema); } catch (e) { seen.schemaErrors.push(tool.name + ": " + e.message); }
  }
  await client.close();
  console.log(JSON.stringify(seen));
}

main().then(() => process.exit(0), (e) => { console.error(String(e && e.stack || e)); process.exit(1); });
