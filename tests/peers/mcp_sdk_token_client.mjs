// Drives a Tolvex MCP server with the reference SDK client over streamable HTTP, holding a fixed
// bearer token as the "cursor" and "gemini" snippets configure it: connect, list the tools, then
// call each named tool. Prints one JSON line: what it saw, or the error and its HTTP status.
//   node mcp_sdk_token_client.mjs http://127.0.0.1:<port> <token> '[{"name": ..., "arguments": {...}}]'
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [base, token, callsText] = process.argv.slice(2);
const calls = JSON.parse(callsText || "[]");
const out = { calls: [] };
try {
  const transport = new StreamableHTTPClientTransport(new URL(base + "/mcp"), {
    requestInit: { headers: { Authorization: "Bearer " + token } },
  });
  const client = new Client({ name: "panel-peer", version: "1.0.0" });
  await client.connect(transport);
  out.tools = (await client.listTools()).tools.length;
  for (const call of calls) {
    const result = await client.callTool({ name: call.name, arguments: call.arguments || {} });
    out.calls.push({ name: call.name, isError: result.isError === true, text: result.content?.[0]?.text ?? "" });
  }
  await client.close();
} catch (e) {
  out.error = String(e && e.message);
  out.status = typeof e?.code === "number" ? e.code : null;
}
console.log(JSON.stringify(out));
