// The board service for the desktop tests: the shared launcher, with this suite's defaults.
import { startService as start } from "../service.mjs";

export async function startService(extraArgs = []) {
  const service = await start({
    bin: process.env.QUORVIA_SERVER_BIN,
    args: extraArgs,
    name: "desktop-service",
  });
  return {
    ...service,
    signedInUser: (email, name = "Desktop Tester") =>
      service.signedInUser(email, name),
  };
}
