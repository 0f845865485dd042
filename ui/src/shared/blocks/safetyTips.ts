// The fixed English explanations behind the risk badges.
export const SafetyTips = {
  safe: "Safe: regenerable data (caches, logs, temporary files). Apps rebuild it automatically, so removing it won't lose anything. Pre-selected for cleanup.",
  review: 'Review: may contain data you still want (settings, projects, environments, downloads). Not pre-selected — check it before deleting.',
  keep: 'Keep: this copy is preserved. Only the other copies in the group are candidates for removal.',
  system: 'System: lives in a shared /Library folder used by macOS or other apps. Review carefully before removing.',
} as const;
