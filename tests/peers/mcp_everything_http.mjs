// Runs the reference MCP server over streamable HTTP on 127.0.0.1 with a free port, prints
// "PORT <n>" and ends when standard input closes. The server itself listens wherever it is told,
// so its listen call is steered to the loopback interface.
import http from "node:http";

const listen = http.Server.prototype.listen;
http.Server.prototype.listen = function (...args) {
  const callback = args.find((a) => typeof a === "function");
  this.once("listening", () => console.log(`PORT ${this.address().port}`));
  return listen.call(this, 0, "127.0.0.1", callback);
};
process.stdin.on("end", () => process.exit(0));
process.stdin.resume();
process.argv[2] = "streamableHttp";
await import("./node_modules/@modelcontextprotocol/server-everything/dist/index.js");
