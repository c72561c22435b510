// A text looked up by the code but absent from the catalogs: the check must fail.
const auto text = _("A text that no catalog holds");
