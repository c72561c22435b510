// The text is in the catalog, but only as a fuzzy entry: the check must fail.
const auto text = _("Connect");
