// The bench host's own command (bench/web_page_host.hpp), which the app does
// not declare: sent by name past the app's command list.
import { invoke } from '../src/bridge/shell';

type SendByName = (command: string, args: Record<string, unknown>) => Promise<unknown>;

export function benchReport(args: Record<string, unknown>): Promise<unknown> {
  return (invoke as unknown as SendByName)('bench_report', args);
}
