// Every view through axe in a third of the themes (accessibility_check.mjs).
import { describeAccessibility } from './accessibility_check.mjs';

describeAccessibility({ part: 0, parts: 3 });
