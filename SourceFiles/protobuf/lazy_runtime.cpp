// libprotobuf's own unit of descriptor.proto registers that file with the generated pool while the
// program is loaded, as protoc's units do: a parse of its whole file descriptor before main. The
// runtime registers it itself the first time any descriptor is read (DescriptorPool::generated_pool
// and every descriptor getter do), and nothing here reads one before main. The programs that link
// this (pexi_lazy_protobuf_runtime) have the load-time registration call this instead, which leaves
// it for then. Only protoc's units make such a registration object: the schema's has none.
extern "C" void __wrap__ZN6google8protobuf8internal20AddDescriptorsRunnerC1EPKNS1_15DescriptorTableE(
		void *runner, const void *table) {
}
