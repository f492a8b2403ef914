// A test double of the back end seen through invoke's own type: the double
// reads each call's name and arguments as plain data and answers anything,
// while the view under test still calls it as it calls invoke.
import type { Invoke } from '../src/bridge/shell';

export type FakeBackEnd = (command: string, args?: Record<string, unknown>) => Promise<unknown>;

export function asInvoke(fake: FakeBackEnd): Invoke {
  return fake as unknown as Invoke;
}
