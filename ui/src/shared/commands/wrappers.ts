// One function per back-end command. Each sends exactly its command's keys, with an explicit
// null for a default the caller left out, and answers the reply unchanged. Destructive commands
// announce a disk change; their dry-run forms only when they really ran.

import {
  announceDiskChange, invokeCommand, LOW_DISK_THRESHOLD_CHANGED_EVENT, onSmartCareProgress, withDiskChange,
} from './invoke';
import { notePreview } from './previewHook';

// Start-up, shell and desktop actions
export const saveTextFile = (defaultName: string, contents: string, filterName: string | null = null, extensions: string[] | null = null) => invokeCommand('save_text_file', { defaultName, contents, filterName, extensions });
export const revealInFinder = (path: string) => invokeCommand('reveal_in_finder', { path });
export const openPath = (path: string) => invokeCommand('open_path', { path });
export const getInfo = (path: string) => invokeCommand('get_info', { path });
export const setNativeLanguage = (lang: string) => invokeCommand('set_native_language', { lang });
export const getRunInBackground = () => invokeCommand('get_run_in_background');
export const setRunInBackground = (enabled: boolean) => invokeCommand('set_run_in_background', { enabled });
export const popoverExpand = (expanded: boolean) => invokeCommand('popover_expand', { expanded });
export const openMainView = (view: string) => invokeCommand('open_main_view', { view });
export const showMainWindow = () => invokeCommand('show_main_window');
// Every preview counts towards the preview badges, whichever view asked for it.
export const quicklookPreview = (path: string) => (notePreview(path), invokeCommand('quicklook_preview', { path }));
export const quicklookClose = () => invokeCommand('quicklook_close');
export const checkPendingCrashes = () => invokeCommand('check_pending_crashes');
export const readCrashReport = (id: string) => invokeCommand('read_crash_report', { id });
export const deleteCrashReport = (id: string) => invokeCommand('delete_crash_report', { id });
export const saveJsCrash = (message: string, stack: string) => invokeCommand('save_js_crash', { message, stack });
export const createManualReport = () => invokeCommand('create_manual_report');
export const sendCrashReport = (id: string | null, reportJson: string, note: string) => invokeCommand('send_crash_report', { id, reportJson, note });
export const openSettingsPane = (pane: string) => invokeCommand('open_settings_pane', { pane });

// File safety, Trash and history
export const listTrash = () => invokeCommand('list_trash');
export const emptyTrash = () => withDiskChange(invokeCommand('empty_trash'));
export const deleteTrashItems = (paths: string[]) => withDiskChange(invokeCommand('delete_trash_items', { paths }));
export const getProtectedPaths = () => invokeCommand('get_protected_paths');
export const addProtectedPath = (path: string) => invokeCommand('add_protected_path', { path });
export const removeProtectedPath = (path: string) => invokeCommand('remove_protected_path', { path });
export const listCleanupHistory = () => invokeCommand('list_cleanup_history');
export const restoreSession = (sessionId: string) => withDiskChange(invokeCommand('restore_session', { sessionId }));
export const deleteHistoryEntry = (sessionId: string) => invokeCommand('delete_history_entry', { sessionId });
export const clearAllHistory = () => invokeCommand('clear_all_history');

// Junk and caches
export const moveToTrash = (path: string) => withDiskChange(invokeCommand('move_to_trash', { path }));
export const scanSystemJunk = (includeLanguagePacks: boolean = false, scanId: string | null = null) => invokeCommand('scan_system_junk', { includeLanguagePacks, scanId });
export const cleanJunkItems = (paths: string[]) => withDiskChange(invokeCommand('clean_junk_items', { paths }));
export const cleanJunkItemsDryRun = (paths: string[], dryRun: boolean = true) => withDiskChange(invokeCommand('clean_junk_items', { paths, dryRun }), !dryRun);
export const cleanAppleJunkItems = (paths: string[]) => withDiskChange(invokeCommand('clean_apple_junk_items', { paths }));
export const scanChatAttachments = (scanId: string | null = null) => invokeCommand('scan_chat_attachments', { scanId });
export const cleanChatAttachments = (paths: string[]) => withDiskChange(invokeCommand('clean_chat_attachments', { paths }));
export const scanIgnoredFolders = (minSizeMb: number, scanId: string | null = null) => invokeCommand('scan_ignored_folders', { minSizeMb, paths: null, scanId });
export const bulkCleanCategory = (categoryType: string, paths: string[]) => withDiskChange(invokeCommand('bulk_clean_category', { categoryType, paths }));
export const scanMailAttachments = () => invokeCommand('scan_mail_attachments');
export const scanPhotosDerivatives = () => invokeCommand('scan_photos_derivatives');
export const scanDeveloperJunk = () => invokeCommand('scan_developer_junk');
export const scanAiModels = () => invokeCommand('scan_ai_models');
export const trashAiModels = (ids: string[]) => withDiskChange(invokeCommand('trash_ai_models', { ids }));

// Storage, volumes, clouds and snapshots
export const startScan = (path: string, detailed: boolean | null = null, scanId: string | null = null) => invokeCommand('start_scan', { path, maxDepth: null, detailed, scanId });
export const getDiskUsage = (path: string = "/") => invokeCommand('get_disk_usage', { path });
export const getDiskBreakdown = () => invokeCommand('get_disk_breakdown');
export const listVolumes = () => invokeCommand('list_volumes');
export const estimateReclaimable = (categories: string[], scanId: string) => invokeCommand('estimate_reclaimable', { categories, scanId });
export const scanLargeOldFiles = (minSizeMb: number, minAgeDays: number, scanId: string | null = null) => invokeCommand('scan_large_old_files', { minSizeMb, minAgeDays, paths: null, scanId });
export const deleteLargeFiles = (paths: string[]) => withDiskChange(invokeCommand('delete_large_files', { paths }));
export const deleteLargeFilesDryRun = (paths: string[], dryRun: boolean = true) => withDiskChange(invokeCommand('delete_large_files', { paths, dryRun }), !dryRun);
export const getStorageInsights = (scanId: string | null = null) => invokeCommand('get_storage_insights', { scanId });
export const getStorageChanges = (volume: string = "/") => invokeCommand('get_storage_changes', { volume });
export const searchFiles = (query: string, scanId: string | null = null) => invokeCommand('search_files', { query, scanId });
export const cancelScan = (scanId: string) => invokeCommand('cancel_scan', { scanId });
export const getBootVolumeFreePercent = () => invokeCommand('get_boot_volume_free_percent');
export const ejectVolume = (path: string) => invokeCommand('eject_volume', { path });
export const listVolumeHolders = (path: string) => invokeCommand('list_volume_holders', { path });
export const scanIcloudEvictable = (scanId: string | null = null) => invokeCommand('scan_icloud_evictable', { scanId });
export const evictIcloudPaths = (paths: string[]) => withDiskChange(invokeCommand('evict_icloud_paths', { paths }));
export const icloudSummary = () => invokeCommand('icloud_summary', { scanId: null });
export const scanCloudProviders = (scanId: string | null = null) => invokeCommand('scan_cloud_providers', { scanId });
export const listLocalSnapshots = () => invokeCommand('list_local_snapshots');
export const deleteLocalSnapshot = (date: string) => withDiskChange(invokeCommand('delete_local_snapshot', { date }));
export const scanLargestItems = (path: string, limit: number | null = null, scanId: string | null = null) => invokeCommand('scan_largest_items', { path, limit, scanId });
export const getSystemData = () => invokeCommand('get_system_data');

// Duplicates and media
export const scanDuplicates = (paths: string[], skipDevDirs: boolean = true, scanId: string | null = null) => invokeCommand('scan_duplicates', { paths, skipDevDirs, scanId });
export const scanSimilarImages = (paths: string[], threshold: number | null = null, scanId: string | null = null) => invokeCommand('scan_similar_images', { paths, threshold, scanId });
export const scanSimilarVideos = (paths: string[], threshold: number | null = null, scanId: string | null = null) => invokeCommand('scan_similar_videos', { paths, threshold, scanId });
export const deleteDuplicates = (paths: string[]) => withDiskChange(invokeCommand('delete_duplicates', { paths }));
export const deleteDuplicatesDryRun = (paths: string[], dryRun: boolean = true) => withDiskChange(invokeCommand('delete_duplicates', { paths, dryRun }), !dryRun);
export interface VerifyGroupRequest {
  original: string;
  duplicates: string[];
}
export const verifySampledDuplicates = (groups: VerifyGroupRequest[], scanId: string | null = null) => invokeCommand('verify_sampled_duplicates', { groups, scanId });
export const scanNameDuplicates = (paths: string[], threshold: number | null = null, scanId: string | null = null) => invokeCommand('scan_name_duplicates', { paths, threshold, scanId });
export const scanPhotosDuplicates = () => invokeCommand('scan_photos_duplicates');
export const handoffPhotosDuplicates = (uuids: string[]) => invokeCommand('handoff_photos_duplicates', { uuids });
export const imageThumbnail = (path: string) => invokeCommand('image_thumbnail', { path });
export const getMediaInfo = (paths: string[]) => invokeCommand('get_media_info', { paths });
export type CompressLevel = 'best' | 'balanced' | 'smallest';
export const compressMedia = (path: string, level: CompressLevel) => withDiskChange(invokeCommand('compress_media', { path, level }));

// Applications
export const getInstalledApps = () => invokeCommand('get_installed_apps');
export const getAppLeftovers = (bundleId: string, appName: string) => invokeCommand('get_app_leftovers', { bundleId, appName });
export const getAppPkgReceipts = (bundleId: string) => invokeCommand('get_app_pkg_receipts', { bundleId });
export const uninstallAppCompletely = (appPath: string, leftoverPaths: string[], trashApp: boolean = true) => withDiskChange(invokeCommand('uninstall_app_completely', { appPath, leftoverPaths, trashApp }));
export const listLoginItems = () => invokeCommand('list_login_items');
export const scanExtensionFlags = () => invokeCommand('scan_extension_flags');
export const scanPersistence = () => invokeCommand('scan_persistence');
export const listStartupItems = () => invokeCommand('list_startup_items');
export const setStartupEnabled = (path: string, enabled: boolean) => invokeCommand('set_startup_enabled', { path, enabled });
export const getHomebrewDetails = () => invokeCommand('get_homebrew_details');
export const getHomebrewCleanupEstimate = () => invokeCommand('get_homebrew_cleanup_estimate');
export const listHomebrewServices = () => invokeCommand('list_homebrew_services');
export const controlHomebrewService = (name: string, start: boolean) => invokeCommand('control_homebrew_service', { name, start });
export const getOrphanedLeftovers = () => invokeCommand('get_orphaned_leftovers');
export const listExtensions = () => invokeCommand('list_extensions');
export const removeExtensions = (paths: string[]) => withDiskChange(invokeCommand('remove_extensions', { paths }));
export const inspectAppBundle = (path: string) => invokeCommand('inspect_app_bundle', { path });
// Which update sources to ask; a source left out or false is not contacted.
export interface UpdateSources {
  homebrew?: boolean;
  maker?: boolean;
  app_store?: boolean;
  github?: boolean;
}
export type UpdateSource = 'homebrew' | 'sparkle' | 'appstore' | 'github' | 'unknown';
export const checkAppUpdates = (sources: UpdateSources) => invokeCommand('check_app_updates', { sources });
export const updateApp = (source: UpdateSource, target: string, name: string, path: string) => withDiskChange(invokeCommand('update_app', { source, target, name, path }));

// Monitor and notifications
export const setMonitorHistory = (enabled: boolean, days: number) => invokeCommand('set_monitor_history', { enabled, days });
export const getMonitorHistory = (after: number) => invokeCommand('get_monitor_history', { after });
export const getSystemSnapshot = () => invokeCommand('get_system_snapshot');
export const getHardwareHealth = () => invokeCommand('get_hardware_health');
export const setLowDiskThreshold = (percent: number) => invokeCommand('set_low_disk_threshold', { percent });

// Stores the threshold and tells the page the percent the back end actually kept.
export async function applyLowDiskThreshold(percent: number): Promise<unknown> {
  const stored = await setLowDiskThreshold(percent);
  window.dispatchEvent(new CustomEvent(LOW_DISK_THRESHOLD_CHANGED_EVENT, { detail: stored }));
  return stored;
}
export const getLowDiskThreshold = () => invokeCommand('get_low_disk_threshold');
export type MenubarMetric = 'cpu' | 'memory' | 'gpu' | 'battery' | 'disk' | 'network' | 'temperature';
export interface MonitorSettings {
  cpu_threshold: number; // percent, 0 for off
  mem_threshold: number;
  menubar_stats: boolean;
  menubar_metrics: MenubarMetric[];
}
export const setMonitorSettings = (settings: MonitorSettings) =>
  invokeCommand('set_monitor_settings', {
    cpuThreshold: settings.cpu_threshold,
    memThreshold: settings.mem_threshold,
    menubarStats: settings.menubar_stats,
    menubarMetrics: settings.menubar_metrics,
  });
export const getNotificationPermissionStatus = () => invokeCommand('get_notification_permission_status');
export const requestNotificationPermission = () => invokeCommand('request_notification_permission');
export const getHealthSummary = () => invokeCommand('get_health_summary');
export const listSleepBlockers = () => invokeCommand('list_sleep_blockers');
export const getAudioOutput = () => invokeCommand('get_audio_output');
export const listLocalListeners = () => invokeCommand('list_local_listeners');
export const listLocalContainers = () => invokeCommand('list_local_containers');
export const stopLocalContainer = (id: string) => invokeCommand('stop_local_container', { id });
export const getTopApps = (limit: number) => invokeCommand('get_top_apps', { limit });
export const getProcessDetails = (pid: number, name: string) => invokeCommand('get_process_details', { pid, name });
export const quitProcess = (pid: number, name: string) => invokeCommand('quit_process', { pid, name });
export const getTopNetworkApps = (limit: number) => invokeCommand('get_top_network_apps', { limit });
export const getSensors = () => invokeCommand('get_sensors');

// Maintenance, Smart Care, schedule and the command-line link
export const getCliInstallStatus = () => invokeCommand('get_cli_install_status');
export const installCliSymlink = () => invokeCommand('install_cli_symlink');
export const uninstallCliSymlink = () => invokeCommand('uninstall_cli_symlink');
export const maintenanceFlushDns = () => invokeCommand('maintenance_flush_dns');
export const maintenanceRebuildSpotlight = () => invokeCommand('maintenance_rebuild_spotlight');
export const maintenancePurgeMemory = () => invokeCommand('maintenance_purge_memory');
export const installMaintenanceHelper = () => invokeCommand('install_maintenance_helper');
export const uninstallMaintenanceHelper = () => invokeCommand('uninstall_maintenance_helper');
// Every finished step that freed space announces at once, so the disk gauge follows the run.
export async function runSmartCare(): Promise<unknown> {
  const unlisten = onSmartCareProgress((payload) => {
    const step = payload as { status?: unknown; bytes_reclaimed?: unknown } | null;
    if (step?.status === 'done' && typeof step.bytes_reclaimed === 'number' && step.bytes_reclaimed > 0)
      announceDiskChange();
  });
  try {
    return await withDiskChange(invokeCommand('run_smart_care'));
  } finally {
    unlisten();
  }
}
export const getCleanupSchedule = () => invokeCommand('get_cleanup_schedule');
// The schedule keeps the stored file's snake_case keys.
export interface CleanupSchedule {
  enabled: boolean;
  interval: string;
  hour: number;
  minute: number;
  cleanup_type: string;
  steps?: { clear_caches?: boolean; empty_trash?: boolean; flush_dns?: boolean; purge_memory?: boolean };
  notify_on_completion?: boolean;
}
export const setCleanupSchedule = (schedule: CleanupSchedule) => invokeCommand('set_cleanup_schedule', { schedule });
export const maintenanceHelperStatus = () => invokeCommand('maintenance_helper_status');
export const maintenanceClearPurgeable = () => withDiskChange(invokeCommand('maintenance_clear_purgeable'));
export const maintenanceReindexMail = () => invokeCommand('maintenance_reindex_mail');

// Privacy and security
export const checkFullDiskAccess = () => invokeCommand('check_full_disk_access');
export const openFullDiskAccessSettings = () => invokeCommand('open_full_disk_access_settings');
export const listRecentItems = () => invokeCommand('list_recent_items');
export const listWifiHistory = () => invokeCommand('list_wifi_history');
export const listTccPermissions = () => invokeCommand('list_tcc_permissions');
export const listSiteData = () => invokeCommand('list_site_data');
export const clearSiteData = (paths: string[]) => withDiskChange(invokeCommand('clear_site_data', { paths }));
export const resetQuicklookCache = () => withDiskChange(invokeCommand('reset_quicklook_cache'));
export const clearPasteboard = () => invokeCommand('clear_pasteboard');
export const scanBrowserPrivacy = () => invokeCommand('scan_browser_privacy');
export const sweepBrowserPaths = (paths: string[]) => withDiskChange(invokeCommand('sweep_browser_paths', { paths }));
export const getConnectivity = () => invokeCommand('get_connectivity');
export const getPublicIp = () => invokeCommand('get_public_ip');
export const checkMacosUpdates = () => invokeCommand('check_macos_updates');
export const getSecurityStatus = () => invokeCommand('get_security_status');

// Achievements, review and sell preparation
export interface ReviewDraft {
  rating: number; // 1 to 5
  review: string;
  name: string;
  country: string;
  email: string;
  consent: boolean;
  incentivized: boolean;
  elapsedMs: number;
}
export const submitReview = (draft: ReviewDraft) => invokeCommand('submit_review', { draft });
export const getAchievements = () => invokeCommand('get_achievements');
// Badges are numbered; the back end refuses a badge given as text.
export const recordAchievement = (badge: number) => invokeCommand('record_achievement', { badge });
export const recordAchievementScan = (files: number, bytes: number, secs: number) => invokeCommand('record_achievement_scan', { files, bytes, secs });
export const saveResultCard = (pngBase64: string) => invokeCommand('save_result_card', { pngBase64 });
export const saveBadgeImage = (badge: number, pngBase64: string) => invokeCommand('save_badge_image', { badge, pngBase64 });
export const saveAchievementShare = (platform: string, url: string) => invokeCommand('save_achievement_share', { platform, url });
export const syncAchievements = (force: boolean) => invokeCommand('sync_achievements', { force });
export const setAchievementsOptIn = (on: boolean) => invokeCommand('set_achievements_opt_in', { on });
export const getSellPrepStatus = () => invokeCommand('get_sell_prep_status');
