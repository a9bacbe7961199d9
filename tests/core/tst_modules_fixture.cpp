// Two small modules for tst_modules: one that loads, one that needs a function nobody defines.
#ifdef PEXI_BROKEN_MODULE
extern "C" int pexi_tst_nowhere(void);
extern "C" __attribute__((visibility("default"))) int pexi_tst_answer(void) {
	return pexi_tst_nowhere();
}
#else
extern "C" __attribute__((visibility("default"))) int pexi_tst_answer(void) {
	return 42;
}
// An entry that takes a version: the table for version 3 only.
extern "C" __attribute__((visibility("default"))) const int *pexi_tst_table(int version) {
	static const int table[] = { 7, 8 };
	return (version == 3) ? table : nullptr;
}
#endif
