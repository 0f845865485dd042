// Photos Duplicates: byte-identical originals inside the Photos library; the extra copies go to
// a review album in Photos, where the user deletes them. Nothing is deleted here.

import { useState } from 'preact/hooks';
import { handoffPhotosDuplicates, scanPhotosDuplicates } from '../shared/commands/wrappers';
import { failureText } from '../shared/commands/failureText';
import { formatBytes } from '../shared/commands/format';
import { t } from '../shared/i18n/i18n';
import { RichText } from '../shared/i18n/RichText';
import { PageHeader } from '../shared/blocks/PageHeader';
import { EmptyState, ScanFailedState } from '../shared/blocks/EmptyState';
import { ScanCta, ScanIntro } from '../shared/blocks/ScanIntro';
import { ScanProgress } from '../shared/blocks/ScanProgress';
import { ErrorBanner } from '../shared/blocks/ErrorBanner';
import { elapsedTimer } from '../shared/scan/elapsedTimer';
import { DiskName } from '../shared/names/diskNames';

interface PhotosAsset {
  uuid: string;
  filename: string;
}
interface PhotosGroup {
  hash: string;
  size: number;
  reclaimable: number;
  assets: PhotosAsset[];
}
interface PhotosReport {
  supported: boolean;
  reason?: string | null;
  message?: string | null;
  groups: PhotosGroup[];
  total_reclaimable: number;
}
interface HandoffResult {
  added: number;
  album: string;
  skipped: string[];
}

export const extraCopies = (groups: readonly PhotosGroup[]) => groups.flatMap((g) => g.assets.slice(1).map((a) => a.uuid));

function unsupportedText(report: PhotosReport): string {
  if (report.reason === 'layout') return t('photosdupes.reasonLayout', "This Photos library uses a layout Brisklane doesn't recognize yet, so it was left untouched.");
  if (report.reason === 'no_library') return t('photosdupes.reasonNoLibrary', 'No Photos library was found in your Pictures folder.');
  if (report.reason === 'access') return t('photosdupes.reasonAccess', "Brisklane isn't allowed to read your Pictures folder. Allow access in System Settings → Privacy & Security.");
  return report.message || t('photosdupes.notAvailable', "Photos duplicate detection isn't available on this system.");
}

const bold = { s: 'strong' as const };

export function PhotosDuplicatesView() {
  const [report, setReport] = useState<PhotosReport | null>(null);
  const [scanning, setScanning] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [success, setSuccess] = useState<string | null>(null);
  const [handingOff, setHandingOff] = useState(false);
  const elapsedMs = elapsedTimer(scanning);

  const scan = async () => {
    setScanning(true);
    setError(null);
    setSuccess(null);
    try {
      setReport((await scanPhotosDuplicates()) as PhotosReport);
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setScanning(false);
    }
  };

  const extras = report?.supported ? extraCopies(report.groups) : [];
  const handOff = async () => {
    setHandingOff(true);
    setError(null);
    setSuccess(null);
    try {
      const result = (await handoffPhotosDuplicates(extras)) as HandoffResult;
      const skipped = result.skipped.length > 0 ? t('photosdupes.skippedNote', " ({{count}} couldn't be found and were skipped)", { count: result.skipped.length }) : '';
      setSuccess(
        t(
          'photosdupes.handoffSuccess',
          result.added === 1
            ? 'Added {{count}} duplicate to the “{{album}}” album{{skipped}}. Open Photos to review and delete them — Brisklane never deletes library photos for you.'
            : 'Added {{count}} duplicates to the “{{album}}” album{{skipped}}. Open Photos to review and delete them — Brisklane never deletes library photos for you.',
          { count: result.added, album: result.album, skipped },
        ),
      );
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setHandingOff(false);
    }
  };

  const progress = <ScanProgress label={t('photosdupes.scanningTitle', 'Scanning your Photos library…')} elapsedMs={elapsedMs} />;
  let body;
  if (!report) {
    body =
      error && !scanning ? (
        <ScanFailedState message={error} onRetry={() => void scan()} />
      ) : (
        <ScanIntro
          icon="image"
          title={t('photosdupes.introTitle', 'Find Duplicates in Photos')}
          body={t('photosdupes.introBody', 'Scan your Photos library for byte-identical copies, then review them in a dedicated album.')}
          cta={<ScanCta label={t('photosdupes.introCta', 'Scan Now')} onClick={() => void scan()} />}
          scanning={scanning}
          progress={progress}
          previewLabel={t('photosdupes.previewLabel', "What we'll look for")}
          previews={[
            { icon: 'copy', name: t('photosdupes.catExact', 'Identical Copies'), desc: t('photosdupes.catExactDesc', 'Byte-for-byte duplicate photos and videos') },
            { icon: 'check', name: t('photosdupes.catKeeper', 'One Keeper per Set'), desc: t('photosdupes.catKeeperDesc', 'The first copy in each set is always kept') },
            { icon: 'image', name: t('photosdupes.catAlbum', 'Review Album'), desc: t('photosdupes.catAlbumDesc', 'Extras go to a “Brisklane Duplicates” album') },
            { icon: 'lock', name: t('photosdupes.catReadOnly', 'Read-Only Scan'), desc: t('photosdupes.catReadOnlyDesc', 'Your library is never modified by scanning') },
          ]}
          footer={t('photosdupes.previewFoot', 'Brisklane never deletes photos — you review and delete inside Photos.')}
        />
      );
  } else if (scanning) body = progress;
  else if (!report.supported)
    body = (
      <div class="banner banner-warning" role="status" data-testid="photosdupes-unsupported">
        {unsupportedText(report)}
      </div>
    );
  else if (report.groups.length === 0)
    body = <EmptyState variant="zero-junk" title={t('photosdupes.noneTitle', 'No duplicate masters found')} body={t('photosdupes.noneBody', 'Your Photos library is tidy — nothing to reclaim here.')} />;
  else
    body = (
      <>
        <div class="photosdupes-summary">
          <span>
            <RichText k="photosdupes.summarySets" def={report.groups.length === 1 ? '<s>{{count}}</s> duplicate set' : '<s>{{count}}</s> duplicate sets'} params={{ count: report.groups.length }} tags={bold} />
            {' · '}
            <RichText k="photosdupes.summaryCopies" def={extras.length === 1 ? '<s>{{count}}</s> extra copy' : '<s>{{count}}</s> extra copies'} params={{ count: extras.length }} tags={bold} />
            {' · '}
            <RichText k="photosdupes.summaryReclaimable" def="<s>{{size}}</s> reclaimable" params={{ size: formatBytes(report.total_reclaimable) }} tags={bold} />
          </span>
          <button
            type="button"
            class="button button-primary"
            disabled={handingOff || extras.length === 0}
            title={t('photosdupes.handoffTip', 'Add duplicates (minus one keeper per set) to the Brisklane Duplicates album')}
            onClick={() => void handOff()}
          >
            {handingOff ? t('photosdupes.handingOff', 'Handing off to Photos…') : t('audit.addToReviewAlbum', 'Add to Review Album')}
          </button>
        </div>
        {success && (
          <div class="banner banner-success" role="status">
            {success}
          </div>
        )}
        <p class="muted">
          <RichText
            k="photosdupes.note"
            def="The first photo in each set is kept; the rest are added to the <s>“Brisklane Duplicates”</s> album for you to review. Deletion always happens in Photos, so your library stays consistent."
            tags={bold}
          />
        </p>
        {report.groups.map((group) => (
          <section class="card photos-group" data-testid="photos-group">
            <header>
              <strong>{t('photosdupes.identical', '{{count}} identical', { count: group.assets.length })}</strong>{' '}
              <span class="muted">{t('photosdupes.eachSave', '{{each}} each · save {{save}}', { each: formatBytes(group.size), save: formatBytes(group.reclaimable) })}</span>
            </header>
            <ul>
              {group.assets.map((asset, i) => (
                <li>
                  <DiskName text={asset.filename} /> <span class={i === 0 ? 'badge keep' : 'badge'}>{i === 0 ? t('photosdupes.keeper', 'Keeper') : t('photosdupes.duplicate', 'Duplicate')}</span>
                </li>
              ))}
            </ul>
          </section>
        ))}
      </>
    );

  return (
    <div class="view photosdupes-view">
      <PageHeader
        title={t('photosdupes.title', 'Photos Duplicates')}
        subtitle={t('photosdupes.subtitle', 'Find exact copies in Photos and review them in an album')}
        actions={
          <button type="button" class={report ? 'button button-primary' : 'button'} disabled={scanning} onClick={() => void scan()} data-scan-action>
            {scanning ? t('photosdupes.scanning', 'Scanning Photos library…') : t('photosdupes.scanLibrary', 'Scan Photos Library')}
          </button>
        }
      />
      {report && <ErrorBanner>{error}</ErrorBanner>}
      {body}
    </div>
  );
}
