# Sourced by the test scripts that need a network namespace of their own, where only loopback is
# up and the namespace's root may bind any port:
#   in_network_namespace "$0" ARGS...
# re-runs the script there, once, and brings loopback up; it exits 77 (skipped) where no such
# namespace can be made. As root unshare makes one directly; an ordinary user maps itself to root
# in a new user namespace for that.
in_network_namespace() {
  if [ -z "${KLIENT_TEST_IN_NAMESPACE:-}" ]; then
    local namespace
    if unshare --net true 2>/dev/null; then
      namespace=(unshare --net --)
    elif unshare --map-root-user --net true 2>/dev/null; then
      namespace=(unshare --map-root-user --net --)
    else
      echo "SKIP: this machine allows no network namespace"
      exit 77
    fi
    exec "${namespace[@]}" env KLIENT_TEST_IN_NAMESPACE=1 bash "$@"
  fi
  ip link set lo up
}
