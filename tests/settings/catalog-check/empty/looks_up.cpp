// The text is in the catalog, but without a translation: the check must fail.
const auto text = _("Connect");
