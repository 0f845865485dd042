// The desktop shell's process interface, loaded only when the page first needs it. The pages may
// restart the application (after an update) but not end it: the shell refuses `exit`.

import { invoke } from '../shared/shell/bridge';

export const relaunch = async (): Promise<void> => {
  await invoke('shell:restart');
};

export const exit = async (): Promise<void> => {
  await invoke('shell:exit');
};
