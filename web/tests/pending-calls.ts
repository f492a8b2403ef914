// A back end for view tests whose commands stay open until the test
// answers them, so a test decides the order in which answers arrive.
export interface PendingCall {
  command: string;
  args: unknown;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

export const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

export function pendingCalls() {
  const calls: PendingCall[] = [];
  return {
    calls,
    invoke: (command: string, args?: unknown) =>
      new Promise((resolve, reject) => calls.push({ command, args, resolve, reject })),
    // Answers the oldest open call of `command`, once the view has sent it.
    async answer(command: string, value: unknown, fail = false): Promise<PendingCall> {
      for (let i = 0; i < 20 && !calls.some((c) => c.command === command); i++) await settle();
      const index = calls.findIndex((c) => c.command === command);
      if (index < 0) throw new Error(`no open ${command}; open: ${calls.map((c) => c.command).join(', ')}`);
      const [call] = calls.splice(index, 1);
      if (fail) call.reject(new Error(String(value)));
      else call.resolve(value);
      await settle();
      return call;
    },
    open: (command: string) => calls.filter((c) => c.command === command).length,
    clear: () => void calls.splice(0),
  };
}
