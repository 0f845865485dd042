// "Reveal in Finder" for an item of the disk map or a result list; the owner shows a failure
// wherever it shows its errors.

import { failureText } from '../commands/failureText';
import { revealInFinder } from '../commands/wrappers';

export async function revealItem(path: string, onError: (text: string) => void): Promise<void> {
  try {
    await revealInFinder(path);
  } catch (failure) {
    onError(failureText(failure));
  }
}
