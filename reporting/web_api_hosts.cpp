/*
 * Keeps one process-wide WebApiHosts behind a mutex, built from the deployment constants on first
 * use, so readers get a whole copy while SetWebApiHosts replaces it. The user-information hosts
 * reuse the international and test hosts.
 */
#include "reporting/web_api_hosts.h"

#include <mutex>

#include "foundation/deployment_hosts.h"

namespace {
std::mutex g_hostsMutex;

WebApiHosts& Hosts() {
  // Construction of this static happens once, and every access to it goes through the mutex.
  static WebApiHosts hosts = WebApiHosts::Deployment();
  return hosts;
}
}  // namespace

WebApiHosts WebApiHosts::Deployment() {
  WebApiHosts hosts;
  hosts.enu = deployment::kApiHostEnu;
  hosts.ger = deployment::kApiHostGer;
  hosts.jpn = deployment::kApiHostJpn;
  hosts.test = deployment::kApiHostTest;
  hosts.userInfo = deployment::kApiHostEnu;
  hosts.userInfoTest = deployment::kApiHostTest;
  return hosts;
}

WebApiHosts GetWebApiHosts() {
  std::lock_guard<std::mutex> lock(g_hostsMutex);
  return Hosts();
}

void SetWebApiHosts(const WebApiHosts& hosts) {
  std::lock_guard<std::mutex> lock(g_hostsMutex);
  Hosts() = hosts;
}
