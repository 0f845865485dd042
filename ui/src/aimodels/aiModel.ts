// The AI Models view's record and what it derives from it.

export interface AiModel {
  id: string;
  name: string;
  app: string;
  path: string;
  size: number;
  shared_bytes: number; // bytes another model uses too; they stay when this one goes
  last_used_secs: number | null;
  incomplete: boolean;
}

export const LOOKED_IN_APPS =
  'Ollama, Msty, LM Studio, Jan, Hugging Face (MLX, Transformers, Diffusers), GPT4All, llama.cpp, Whisper, PyTorch Hub, Draw Things, DiffusionBee, ComfyUI, AnythingLLM';

// What removing the model frees: its size without the bytes other models keep.
export const freeableBytes = (model: AiModel): number => Math.max(0, model.size - model.shared_bytes);
