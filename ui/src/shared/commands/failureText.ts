// The text to show for a rejected call: command failures arrive as (translated) strings, a
// broken transport as an Error.
export const failureText = (failure: unknown): string =>
  typeof failure === 'string' ? failure : failure instanceof Error ? failure.message : String(failure);
