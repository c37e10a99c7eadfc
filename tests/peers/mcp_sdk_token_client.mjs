// Drives a Tolvex MCP server with the reference SDK client over streamable HTTP, holding a fixed
// bearer token as the "cursor" and "gemini" snippets configure it: connect, list the tools, then
// call each named tool. Prints one JSON line: what it saw, or the error and its HTTP status.
//   node mcp_sdk_token_client.mjs http://127.0.0.1:<port> <token> '[{"name": ..., "arguments": {...}}]'
// An entry {"batch": [{"name", "arguments"}, ...]} sends those calls as one JSON-RPC batch through
// the SDK's transport and records each answer by its id.
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";

const [base, token, callsText] = process.argv.slice(2);

// The tool calls as one POSTed array; answers are taken off the transport before the client sees
// them (their ids are none of its own).
async function sendBatch(transport, batch) {
  const firstId = 900000;
  const answers = new Map();
  const previous = transport.onmessage;
  transport.onmessage = (message) => {
    if (typeof message.id === "number" && message.id >= firstId) answers.set(message.id, message);
    else previous?.(message);
  };
  const messages = batch.map((c, i) => ({
    jsonrpc: "2.0", id: firstId + i, method: "tools/call", params: { name: c.name, arguments: c.arguments || {} },
  }));
  try {
    await transport.send(messages);
  } finally {
    transport.onmessage = previous;
  }
  return messages.map((m) => {
    const a = answers.get(m.id);
    if (!a) return { id: m.id, missing: true };
    if (a.error) return { id: a.id, error: a.error.message };
    return { id: a.id, isError: a.result?.isError === true, text: a.result?.content?.[0]?.text ?? "" };
  });
}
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
    if (call.batch) {
      out.calls.push({ batch: await sendBatch(transport, call.batch) });
      continue;
    }
    const result = await client.callTool({ name: call.name, arguments: call.arguments || {} });
    out.calls.push({ name: call.name, isError: result.isError === true, text: result.content?.[0]?.text ?? "" });
  }
  await client.close();
} catch (e) {
  out.error = String(e && e.message);
  out.status = typeof e?.code === "number" ? e.code : null;
}
console.log(JSON.stringify(out));
